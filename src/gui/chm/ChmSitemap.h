#pragma once

#include <vector>

#include <QByteArray>
#include <QString>

#include "chm/ChmSitemapReader.h"

// One entry of a book's table of contents: its name, the address it points at (empty for a heading)
// and the entries under it.
struct ChmTopic
{
    QString strName;
    QString strLocal;
    std::vector<ChmTopic> children;
};

// The contents file (.hhc) reader of the core, in Qt's types.
class CChmSitemap final
{
public:
    static constexpr int MAX_DEPTH = CChmSitemapReader::MAX_DEPTH;
    static constexpr int MAX_TOPICS = CChmSitemapReader::MAX_TOPICS;

    // The topics of a contents file. Its bytes are UTF-8 when they are valid UTF-8, else GB18030.
    static std::vector<ChmTopic> Parse(const QByteArray& data);
    // The core's topics in Qt's types.
    static std::vector<ChmTopic> FromCore(const std::vector<ChmSitemapTopic>& topics);
    // Text of a contents or system file: UTF-8 when valid, else GB18030.
    static QString DecodeText(const QByteArray& data);
    // Replaces character references (&amp; &quot; &#20013; &#x4E2D; ...) in an attribute value.
    static QString DecodeEntities(const QString& strText);
};
