/*
 * Adapts the core sitemap reader to QByteArray and QString. FromCore rebuilds the topic tree
 * recursively, one call per level.
 */
#include "chm/ChmSitemap.h"

#include <string_view>

#include "common/Text.h"

namespace
{
// A view over the array's bytes, with no copy; it is valid only while data lives, which covers
// each core call below.
std::string_view bytesOf(const QByteArray& data)
{
    return {data.constData(), static_cast<std::size_t>(data.size())};
}
} // namespace

std::vector<ChmTopic> CChmSitemap::Parse(const QByteArray& data)
{
    return FromCore(CChmSitemapReader::Parse(bytesOf(data)));
}

std::vector<ChmTopic> CChmSitemap::FromCore(const std::vector<ChmSitemapTopic>& topics)
{
    std::vector<ChmTopic> out;
    out.reserve(topics.size());
    for (const ChmSitemapTopic& topic : topics) {
        // Recursion goes as deep as the tree does.
        out.push_back({toQ(topic.strName), toQ(topic.strLocal), FromCore(topic.children)});
    }
    return out;
}

QString CChmSitemap::DecodeText(const QByteArray& data)
{
    return toQ(CChmSitemapReader::DecodeText(bytesOf(data)));
}

QString CChmSitemap::DecodeEntities(const QString& strText)
{
    return toQ(CChmSitemapReader::DecodeEntities(fromQ(strText)));
}
