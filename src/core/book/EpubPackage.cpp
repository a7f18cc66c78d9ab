/*
 * Builds, as complete strings, the fixed files around an EPUB book's pages: the container file,
 * the package document, the navigation document, the NCX table of contents and a title-only cover
 * page. The package, navigation and NCX writers all read one PackageInfo, so the manifest, spine
 * and both tables of contents agree. Titles and language tags go through XmlText or XmlAttribute,
 * and each href goes through EncodeUri before XmlAttribute.
 */
#include "EpubPackage.h"

#include "XhtmlWriter.h"

namespace book
{
namespace
{

// Formats the time in UTC, to the second, with a trailing Z, as dcterms:modified is written; t = 0
// gives "1970-01-01T00:00:00Z". The 32-byte buffer holds those 20 characters and the terminator.
std::string isoTime(std::time_t t)
{
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return text;
}

std::string xhtmlStart(const std::string& language)
{
    // One language tag fills both lang and xml:lang, so HTML and XML readers see the same
    // language.
    const std::string lang = XmlAttribute(language);
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE html>\n"
           "<html xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:epub=\"http://www.idpf.org/2007/ops\" "
           "lang=\"" +
           lang + "\" xml:lang=\"" + lang + "\">\n";
}

// Our own texts are Chinese, whatever the book's language.
std::string ourText(const char* text, const std::string& language)
{
    // For a book in another language, such as "en", the text is wrapped in a span tagged zh-CN so
    // that only this text is marked as Chinese.
    return language == "zh-CN" ? std::string(text)
                               : std::string("<span lang=\"zh-CN\" xml:lang=\"zh-CN\">") + text + "</span>";
}

// Texts of the book's own pages.
const char kTocHeading[] = "目录";
const char kCoverLandmark[] = "封面";
const char kBodyLandmark[] = "正文";

} // namespace

// The rootfile path must name the place where the package document is stored in the book.
std::string ContainerXml()
{
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<container version=\"1.0\" xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">\n"
                       "  <rootfiles>\n"
                       "    <rootfile full-path=\"") +
           kPackagePath +
           "\" media-type=\"application/oebps-package+xml\"/>\n"
           "  </rootfiles>\n"
           "</container>\n";
}

std::string PackageDocument(const PackageInfo& info)
{
    std::string opf = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\" unique-identifier=\"bookid\" "
                      "xml:lang=\"" +
                      XmlAttribute(info.strLanguage) +
                      "\">\n"
                      "  <metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n"
                      "    <dc:identifier id=\"bookid\">urn:uuid:" +
                      info.strUuid + "</dc:identifier>\n    <dc:title>" + XmlText(info.strTitle) +
                      "</dc:title>\n"
                      "    <dc:language>" +
                      XmlText(info.strLanguage) + "</dc:language>\n";
    for (const auto& source : info.sources) {
        opf += "    <dc:source>" + XmlText(source) + "</dc:source>\n";
    }
    opf += "    <meta property=\"dcterms:modified\">" + isoTime(info.tModified) + "</meta>\n  </metadata>\n";

    opf += "  <manifest>\n";
    // The nav, NCX and cover entries always carry the fixed ids nav, ncx and cover. Ids in
    // info.items must differ from these, because spine itemrefs and the spine's toc attribute find
    // items by id.
    opf += std::string("    <item id=\"nav\" href=\"") + kNavName +
           "\" media-type=\"application/xhtml+xml\" properties=\"nav\"/>\n";
    opf += std::string("    <item id=\"ncx\" href=\"") + kNcxName + "\" media-type=\"application/x-dtbncx+xml\"/>\n";
    opf += std::string("    <item id=\"cover\" href=\"") + kCoverName + "\" media-type=\"application/xhtml+xml\"/>\n";
    for (const auto& item : info.items) {
        // The href is percent-encoded first and XML-escaped after, so a name with a space or an
        // ampersand stays a valid URI inside a valid attribute.
        opf += "    <item id=\"" + item.strId + "\" href=\"" + XmlAttribute(EncodeUri(item.strHref)) +
               "\" media-type=\"" + item.strMediaType + "\"";
        if (!item.strProperties.empty()) {
            opf += " properties=\"" + item.strProperties + "\"";
        }
        opf += "/>\n";
    }
    opf += "  </manifest>\n";

    // Reading order always opens with the cover, then the table of contents, then the pages in
    // info.spine order.
    opf += "  <spine toc=\"ncx\">\n    <itemref idref=\"cover\"/>\n    <itemref idref=\"nav\"/>\n";
    for (const auto& id : info.spine) {
        opf += "    <itemref idref=\"" + id + "\"/>\n";
    }
    opf += "  </spine>\n</package>\n";
    return opf;
}

std::string NavDocument(const PackageInfo& info)
{
    std::string nav = xhtmlStart(info.strLanguage);
    // The title element holds only text, so it takes the heading bare; the visible heading below
    // is the one wrapped by ourText.
    nav += std::string("<head>\n<meta charset=\"UTF-8\"/>\n<title>") + kTocHeading + "</title>\n</head>\n<body>\n";
    nav += std::string("<nav epub:type=\"toc\" id=\"toc\">\n<h1>") + ourText(kTocHeading, info.strLanguage) +
           "</h1>\n<ol>\n";
    for (const auto& entry : info.toc) {
        nav +=
            "<li><a href=\"" + XmlAttribute(EncodeUri(entry.strHref)) + "\">" + XmlText(entry.strTitle) + "</a></li>\n";
    }
    nav += "</ol>\n</nav>\n";
    // The hidden landmarks list points at the cover and, only when the toc has an entry, at the
    // first entry as the start of the body.
    nav += "<nav epub:type=\"landmarks\" id=\"landmarks\" hidden=\"hidden\">\n<ol>\n";
    nav += std::string("<li><a epub:type=\"cover\" href=\"") + kCoverName + "\">" +
           ourText(kCoverLandmark, info.strLanguage) + "</a></li>\n";
    if (!info.toc.empty()) {
        nav += "<li><a epub:type=\"bodymatter\" href=\"" + XmlAttribute(EncodeUri(info.toc.front().strHref)) + "\">" +
               ourText(kBodyLandmark, info.strLanguage) + "</a></li>\n";
    }
    nav += "</ol>\n</nav>\n</body>\n</html>\n";
    return nav;
}

std::string NcxDocument(const PackageInfo& info)
{
    std::string ncx = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<ncx xmlns=\"http://www.daisy.org/z3986/2005/ncx/\" version=\"2005-1\" xml:lang=\"" +
                      XmlAttribute(info.strLanguage) +
                      "\">\n"
                      "  <head>\n"
                      "    <meta name=\"dtb:uid\" content=\"urn:uuid:" +
                      info.strUuid +
                      "\"/>\n"
                      "    <meta name=\"dtb:depth\" content=\"1\"/>\n"
                      "    <meta name=\"dtb:totalPageCount\" content=\"0\"/>\n"
                      "    <meta name=\"dtb:maxPageNumber\" content=\"0\"/>\n"
                      "  </head>\n"
                      "  <docTitle><text>" +
                      XmlText(info.strTitle) + "</text></docTitle>\n  <navMap>\n";
    // Play order counts from 1 in toc order, and the same number names each navPoint: the second
    // entry becomes np2 with playOrder 2. The depth is 1 because the list is flat.
    int nOrder = 1;
    for (const auto& entry : info.toc) {
        const std::string n = std::to_string(nOrder++);
        ncx += "    <navPoint id=\"np" + n + "\" playOrder=\"" + n + "\"><navLabel><text>" + XmlText(entry.strTitle) +
               "</text></navLabel><content src=\"" + XmlAttribute(EncodeUri(entry.strHref)) + "\"/></navPoint>\n";
    }
    ncx += "  </navMap>\n</ncx>\n";
    return ncx;
}

std::string CoverDocument(const std::string& title, const std::string& language)
{
    std::string cover = xhtmlStart(language);
    cover += "<head>\n<meta charset=\"UTF-8\"/>\n<title>" + XmlText(title) +
             "</title>\n<style>body { text-align: center; } h1 { margin-top: 30%; }</style>\n</head>\n";
    cover += "<body epub:type=\"cover\">\n<h1>" + XmlText(title) + "</h1>\n</body>\n</html>\n";
    return cover;
}

} // namespace book
