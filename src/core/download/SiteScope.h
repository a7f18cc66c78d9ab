#pragma once

#include <string>
#include <string_view>

// Which links a job that stays on its site takes: those on the top page's host (letter case and a
// final dot aside, whatever the scheme or port) and, when asked, those on hosts under it. A scope made
// from an address without a host takes nothing but addresses without one either.
class CSiteScope
{
public:
    CSiteScope(const std::string& strTopUrl, bool bSubdomains);

    bool Contains(std::string_view strUrl) const;
    const std::string& Host() const { return m_strHost; }

    // The host of an address as the scope compares it: lower case, without a final dot; empty when the
    // address has none.
    static std::string HostOf(std::string_view strUrl);

private:
    std::string m_strHost;
    bool m_bSubdomains = false;
};
