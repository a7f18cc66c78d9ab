#include "download/Url.h"

#include <gtest/gtest.h>

TEST(Url, SplitTakesAddressesApartWithoutDecoding)
{
    struct Case
    {
        std::string address;
        std::string scheme, user, password, host, port, path;
    };
    const Case cases[] = {
        {"http://example.org/dir/page.html?a=1&b=%20#top", "http", "", "", "example.org", "",
         "/dir/page.html?a=1&b=%20"},
        {"HTTPS://Example.org:8443", "HTTPS", "", "", "Example.org", "8443", ""},
        {"http://user:secret@host:8080/x", "http", "user", "secret", "host", "8080", "/x"},
        {"http://user@host?q", "http", "user", "", "host", "", "?q"},
        {"http://[::1]:81/ipv6", "http", "", "", "[::1]", "81", "/ipv6"},
        {"http://host:/empty-port", "http", "", "", "host", "", "/empty-port"},
        {"http://主机.中国/路径 页.html", "http", "", "", "主机.中国", "", "/路径 页.html"},
        {"file:///tmp/a.html", "file", "", "", "", "", "/tmp/a.html"},
    };
    for (const auto& c : cases) {
        url::SplitUrl parts = url::Split(c.address);
        EXPECT_TRUE(parts.ok) << c.address;
        EXPECT_EQ(parts.scheme, c.scheme) << c.address;
        EXPECT_EQ(parts.user, c.user) << c.address;
        EXPECT_EQ(parts.password, c.password) << c.address;
        EXPECT_EQ(parts.host, c.host) << c.address;
        EXPECT_EQ(parts.port, c.port) << c.address;
        EXPECT_EQ(parts.path, c.path) << c.address;
    }
}

TEST(Url, SplitRefusesWhatIsNotAnAbsoluteAddress)
{
    for (const char* address : {"", "example.org/page.html", "/dir/page.html", "mailto:a@b.org", "http:/one-slash",
                                "1http://x/", "http://host:80a/", "http://[::1/", "://host/"}) {
        EXPECT_FALSE(url::Split(address).ok) << address;
    }
}

TEST(Url, CombineResolvesReferencesLikeABrowser)
{
    // The reference resolution examples every resolver is held to, plus the cases pages write.
    const std::string base = "http://a/b/c/d;p?q";
    const std::pair<const char*, const char*> cases[] = {
        {"g:h", "g:h"},
        {"g", "http://a/b/c/g"},
        {"./g", "http://a/b/c/g"},
        {"g/", "http://a/b/c/g/"},
        {"/g", "http://a/g"},
        {"//g", "http://g"},
        {"?y", "http://a/b/c/d;p?y"},
        {"g?y", "http://a/b/c/g?y"},
        {"#s", "http://a/b/c/d;p?q#s"},
        {"g#s", "http://a/b/c/g#s"},
        {";x", "http://a/b/c/;x"},
        {"", "http://a/b/c/d;p?q"},
        {".", "http://a/b/c/"},
        {"./", "http://a/b/c/"},
        {"..", "http://a/b/"},
        {"../g", "http://a/b/g"},
        {"../..", "http://a/"},
        {"../../g", "http://a/g"},
        {"../../../g", "http://a/g"},
        {"/./g", "http://a/g"},
        {"/../g", "http://a/g"},
        {"g.", "http://a/b/c/g."},
        {"..g", "http://a/b/c/..g"},
        {"./../g", "http://a/b/g"},
        {"g/./h", "http://a/b/c/g/h"},
        {"g/../h", "http://a/b/c/h"},
        {"g;x=1/../y", "http://a/b/c/y"},
        {"g?y/./x", "http://a/b/c/g?y/./x"},
        {"http:g", "http:g"},
        // Nothing is escaped or unescaped on the way.
        {"a b/%41%20c.gif", "http://a/b/c/a b/%41%20c.gif"},
        {"图片/猫.jpg", "http://a/b/c/图片/猫.jpg"},
        {"HTTP://Other.Host/../x.gif", "HTTP://Other.Host/x.gif"},
    };
    for (const auto& [relative, expected] : cases) {
        EXPECT_EQ(url::Combine(base, relative).value_or("<none>"), expected) << relative;
        EXPECT_EQ(url::Resolver(base).Resolve(relative).value_or("<none>"), expected) << relative;
    }
    // A base without a path resolves from the root.
    EXPECT_EQ(url::Combine("http://host", "a.gif"), "http://host/a.gif");
    EXPECT_EQ(url::Combine("https://host:8443/dir/", "../a.gif"), "https://host:8443/a.gif");
}

TEST(Url, CombineDropsWhatCannotBeResolvedOrIsTooLong)
{
    // A relative reference needs an absolute base.
    EXPECT_FALSE(url::Combine("", "a.gif"));
    EXPECT_FALSE(url::Combine("dir/page.html", "a.gif"));
    // An absolute reference needs none.
    EXPECT_EQ(url::Combine("", "http://h/x.gif"), "http://h/x.gif");
    EXPECT_FALSE(url::Resolver().Resolve("a.gif"));
    EXPECT_EQ(url::Resolver("no base").Resolve("http://h/x.gif"), "http://h/x.gif");

    const std::string prefix = "http://h/";
    const std::string fits = prefix + std::string(url::kMaxAddressLength - prefix.size(), 'x');
    EXPECT_EQ(url::Combine(prefix, fits.substr(prefix.size())), fits);
    EXPECT_FALSE(url::Combine(prefix, fits.substr(prefix.size()) + "x"));
    EXPECT_FALSE(url::Combine("http://h/", std::string(5000, 'y')));
}

TEST(Url, TabsAndLineBreaksInAReferenceAreEscaped)
{
    // A tab would split the page record the address travels in.
    EXPECT_EQ(url::Combine("http://h/dir/", "a\tb.html"), "http://h/dir/a%09b.html");
    EXPECT_EQ(url::Resolver("http://h/").Resolve("x.htm?q=1\r\n2#f\t"), "http://h/x.htm?q=1%0D%0A2#f%09");
    EXPECT_EQ(url::Combine("http://h/", "plain.htm"), "http://h/plain.htm");
}
