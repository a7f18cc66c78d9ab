/*
 * Reduces addresses to a lower-case host without a final dot and compares them with the top page's
 * host, taken once at construction; with subdomains on, Contains also takes a longer host ending
 * in a dot and that host.
 */
#include "SiteScope.h"

#include "AsciiText.h"
#include "Url.h"

CSiteScope::CSiteScope(const std::string& strTopUrl, bool bSubdomains)
    : m_strHost(HostOf(strTopUrl))
    , m_bSubdomains(bSubdomains)
{}

std::string CSiteScope::HostOf(std::string_view strUrl)
{
    const url::SplitUrl split = url::Split(strUrl);
    if (!split.ok) {
        return {};
    }
    std::string host = ascii::ToLower(split.host);
    // So "Example.org." and "example.org" compare equal.
    if (!host.empty() && host.back() == '.') {
        host.pop_back();
    }
    return host;
}

bool CSiteScope::Contains(std::string_view strUrl) const
{
    const std::string host = HostOf(strUrl);
    if (host == m_strHost) {
        return true;
    }
    // "docs.example.org" is under "example.org"; "badexample.org" is not.
    return m_bSubdomains && !m_strHost.empty() && host.size() > m_strHost.size() + 1 &&
           host.compare(host.size() - m_strHost.size(), m_strHost.size(), m_strHost) == 0 &&
           host[host.size() - m_strHost.size() - 1] == '.';
}
