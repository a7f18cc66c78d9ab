#include "download/SiteScope.h"

#include <string>

#include <gtest/gtest.h>

TEST(SiteScope, TakesTheTopPagesHostAndWhenAskedTheHostsUnderIt)
{
    struct Case
    {
        const char* link;
        bool bOnSite;    // without subdomains
        bool bUnderSite; // with them
    };
    const Case cases[] = {
        {"http://example.org/a.html", true, true},
        {"https://EXAMPLE.org:8443/b.html", true, true}, // any scheme, port and letter case
        {"http://example.org./c.html", true, true},      // the final dot names the same host
        {"http://user@example.org/d.html", true, true},
        {"http://docs.example.org/e.html", false, true},
        {"http://a.b.Example.ORG/f.html", false, true},
        {"http://badexample.org/g.html", false, false}, // a longer name is not a subdomain
        {"http://example.org.evil.test/h.html", false, false},
        {"http://org/i.html", false, false},
        {"mailto:someone@example.org", false, false},
        {"not an address", false, false},
    };
    const CSiteScope site("http://Example.org/index.html", false);
    const CSiteScope under("http://Example.org/index.html", true);
    EXPECT_EQ(site.Host(), "example.org");
    for (const Case& c : cases) {
        EXPECT_EQ(site.Contains(c.link), c.bOnSite) << c.link;
        EXPECT_EQ(under.Contains(c.link), c.bUnderSite) << c.link;
    }
}
