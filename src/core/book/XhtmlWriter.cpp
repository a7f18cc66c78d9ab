/*
 * Turns a parsed HTML page (a Gumbo tree) into the head items and body of an XHTML page for a
 * book. CWriter walks the tree, classifies each HTML tag with ruleFor, and writes each element
 * according to the context its parent allows (Ctx), so lists, definition lists and tables keep
 * only the children XHTML permits. Style sheets are collected into the head, every reference goes
 * through the IReferenceMap, ids are kept once per page, and inline SVG is rewritten as namespaced
 * XML. The free functions escape XML, check NCNames, collapse white space, percent-encode URIs,
 * check language tags and wrap a page in a whole document; ConvertToXhtml ties parsing and writing
 * together.
 */
#include "XhtmlWriter.h"

#include <algorithm>
#include <cstring>
#include <gumbo.h>
#include <utility>
#include <vector>

#include "StyleSheetRepair.h"
#include "SvgRepair.h"
#include "complete/HtmlTree.h"
#include "download/AsciiText.h"

namespace book
{
namespace
{

// What becomes of an HTML element.
enum class Kind
{
    Drop,          // the element and its content go
    Unwrap,        // the element goes, its content stays
    Phrasing,      // inline element with inline content
    Transparent,   // ins, del: content as the parent's
    Anchor,        // a
    SpanOrDiv,     // an obsolete inline wrapper: span, or div when it holds blocks
    Block,         // block with block content
    BlockPhrasing, // block with inline content: p, h1-h6, pre
    List,          // ul, ol
    ListItem,      // li
    DefList,       // dl
    DefTerm,       // dt (inline content)
    DefData,       // dd
    Table,
    Caption,
    ColGroup,
    Col,
    Section, // thead, tbody, tfoot
    Row,
    Cell,
    Image,
    Break, // br, wbr
    Rule,  // hr
    Head,  // style and link: collected for the head
    Title,
};

// How ruleFor classifies a tag: kind drives element(), and name, when set, replaces the tag's own
// name in the output, so <tt> is written as <code> and <center> as <div>.
struct Rule
{
    Kind kind;
    const char* name; // the element written (null: the tag's own name)
};

// Any tag not listed falls to Drop, GUMBO_TAG_UNKNOWN among them; element() and flatText still
// keep the content of unknown HTML tags, while listed-less known tags such as script go with their
// content.
Rule ruleFor(GumboTag tag)
{
    switch (tag) {
    case GUMBO_TAG_A:
        return {Kind::Anchor, nullptr};
    case GUMBO_TAG_ABBR:
    case GUMBO_TAG_B:
    case GUMBO_TAG_BDI:
    case GUMBO_TAG_BDO:
    case GUMBO_TAG_CITE:
    case GUMBO_TAG_CODE:
    case GUMBO_TAG_DFN:
    case GUMBO_TAG_EM:
    case GUMBO_TAG_I:
    case GUMBO_TAG_KBD:
    case GUMBO_TAG_MARK:
    case GUMBO_TAG_Q:
    case GUMBO_TAG_S:
    case GUMBO_TAG_SAMP:
    case GUMBO_TAG_SMALL:
    case GUMBO_TAG_SPAN:
    case GUMBO_TAG_STRONG:
    case GUMBO_TAG_SUB:
    case GUMBO_TAG_SUP:
    case GUMBO_TAG_U:
    case GUMBO_TAG_VAR:
        return {Kind::Phrasing, nullptr};
    // Obsolete tags with a current equivalent keep their inline handling under the new name.
    case GUMBO_TAG_ACRONYM:
        return {Kind::Phrasing, "abbr"};
    case GUMBO_TAG_TT:
        return {Kind::Phrasing, "code"};
    case GUMBO_TAG_STRIKE:
        return {Kind::Phrasing, "s"};
    case GUMBO_TAG_INS:
    case GUMBO_TAG_DEL:
        return {Kind::Transparent, nullptr};
    // Written as span or div by element(), depending on the context and on whether a block lies
    // somewhere inside.
    case GUMBO_TAG_FONT:
    case GUMBO_TAG_BIG:
    case GUMBO_TAG_BLINK:
    case GUMBO_TAG_NOBR:
    case GUMBO_TAG_LABEL:
    case GUMBO_TAG_TIME:
    case GUMBO_TAG_DATA:
    case GUMBO_TAG_OUTPUT:
    case GUMBO_TAG_METER:
    case GUMBO_TAG_PROGRESS:
    case GUMBO_TAG_RUBY:
    case GUMBO_TAG_RB:
    case GUMBO_TAG_RTC:
    case GUMBO_TAG_MULTICOL:
        return {Kind::SpanOrDiv, nullptr};
    // Only the wrapper goes: the text of rt and rp stays inline beside the base text.
    case GUMBO_TAG_RT:
    case GUMBO_TAG_RP:
        return {Kind::Unwrap, nullptr};
    case GUMBO_TAG_ARTICLE:
    case GUMBO_TAG_ASIDE:
    case GUMBO_TAG_BLOCKQUOTE:
    case GUMBO_TAG_DIV:
    case GUMBO_TAG_FIGURE:
    case GUMBO_TAG_NAV:
    case GUMBO_TAG_SECTION:
        return {Kind::Block, nullptr};
    // These forbid headings or each other inside them, which pages do not respect.
    case GUMBO_TAG_ADDRESS:
    case GUMBO_TAG_FOOTER:
    case GUMBO_TAG_HEADER:
    case GUMBO_TAG_FIGCAPTION:
    case GUMBO_TAG_CENTER:
    case GUMBO_TAG_MARQUEE:
    case GUMBO_TAG_FORM:
    case GUMBO_TAG_FIELDSET:
    case GUMBO_TAG_LEGEND:
    case GUMBO_TAG_MAIN:
    case GUMBO_TAG_HGROUP:
    case GUMBO_TAG_DETAILS:
    case GUMBO_TAG_SUMMARY:
    case GUMBO_TAG_FRAMESET:
        return {Kind::Block, "div"};
    case GUMBO_TAG_P:
    case GUMBO_TAG_H1:
    case GUMBO_TAG_H2:
    case GUMBO_TAG_H3:
    case GUMBO_TAG_H4:
    case GUMBO_TAG_H5:
    case GUMBO_TAG_H6:
    case GUMBO_TAG_PRE:
        return {Kind::BlockPhrasing, nullptr};
    // These keep their preformatted text, written as pre.
    case GUMBO_TAG_LISTING:
    case GUMBO_TAG_XMP:
    case GUMBO_TAG_PLAINTEXT:
        return {Kind::BlockPhrasing, "pre"};
    case GUMBO_TAG_UL:
    case GUMBO_TAG_OL:
        return {Kind::List, nullptr};
    case GUMBO_TAG_DIR:
    case GUMBO_TAG_MENU:
        return {Kind::List, "ul"};
    case GUMBO_TAG_LI:
        return {Kind::ListItem, nullptr};
    case GUMBO_TAG_DL:
        return {Kind::DefList, nullptr};
    case GUMBO_TAG_DT:
        return {Kind::DefTerm, nullptr};
    case GUMBO_TAG_DD:
        return {Kind::DefData, nullptr};
    case GUMBO_TAG_TABLE:
        return {Kind::Table, nullptr};
    case GUMBO_TAG_CAPTION:
        return {Kind::Caption, nullptr};
    case GUMBO_TAG_COLGROUP:
        return {Kind::ColGroup, nullptr};
    case GUMBO_TAG_COL:
        return {Kind::Col, nullptr};
    case GUMBO_TAG_THEAD:
    case GUMBO_TAG_TBODY:
    case GUMBO_TAG_TFOOT:
        return {Kind::Section, nullptr};
    case GUMBO_TAG_TR:
        return {Kind::Row, nullptr};
    case GUMBO_TAG_TD:
    case GUMBO_TAG_TH:
        return {Kind::Cell, nullptr};
    case GUMBO_TAG_IMG:
    case GUMBO_TAG_IMAGE:
        return {Kind::Image, "img"};
    case GUMBO_TAG_BR:
    case GUMBO_TAG_WBR:
        return {Kind::Break, "br"};
    case GUMBO_TAG_HR:
        return {Kind::Rule, nullptr};
    // Collected for the head even when they stand in the body: element() hands them to headItem.
    case GUMBO_TAG_STYLE:
    case GUMBO_TAG_LINK:
        return {Kind::Head, nullptr};
    case GUMBO_TAG_TITLE:
        return {Kind::Title, nullptr};
    default:
        break;
    }
    return {Kind::Drop, nullptr};
}

// What the children of an element may be.
enum class Ctx
{
    Flow,
    Phrasing,
    List,
    DefList,
    Table,
    ColGroup,
    Section,
    Row,
};

// Drives both the choice of div over span (hasBlockDescendant) and the unwrapping of blocks that
// stand inside inline content; images, breaks, anchors and head items are not blocks.
bool isBlockKind(Kind kind)
{
    switch (kind) {
    case Kind::Block:
    case Kind::BlockPhrasing:
    case Kind::List:
    case Kind::ListItem:
    case Kind::DefList:
    case Kind::DefTerm:
    case Kind::DefData:
    case Kind::Table:
    case Kind::Caption:
    case Kind::Section:
    case Kind::Row:
    case Kind::Cell:
    case Kind::Rule:
        return true;
    default:
        return false;
    }
}

// An absent attribute and an empty one both give an empty view; hasAttribute tells them apart.
std::string_view attribute(const GumboElement& e, const char* name)
{
    const GumboAttribute* a = gumbo_get_attribute(&e.attributes, name);
    return a ? std::string_view(a->value) : std::string_view();
}

bool hasAttribute(const GumboElement& e, const char* name)
{
    return gumbo_get_attribute(&e.attributes, name) != nullptr;
}

// Trims the HTML white space characters, form feed included; text of blanks only gives an empty
// view.
std::string_view trimmed(std::string_view text)
{
    const char* blanks = " \t\r\n\f";
    auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// needle is written in lower case.
bool containsNoCase(std::string_view text, std::string_view needle)
{
    // Only text is lowered, so a needle with capitals would never match.
    return ascii::ToLower(text).find(needle) != std::string::npos;
}

// At most nine digits, so any accepted value stays below 2^31; "0012" passes, while "", "-1" and
// "12px" do not.
bool isDigits(std::string_view text)
{
    if (text.empty() || text.size() > 9) {
        return false;
    }
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

bool isPositive(std::string_view text)
{
    // At least one digit other than zero: "007" passes, "000" does not.
    return isDigits(text) && text.find_first_not_of('0') != std::string_view::npos;
}

// Only the direct text children count; the text of nested elements is left out.
std::string textOf(const GumboNode* node)
{
    std::string text;
    const GumboVector& children = node->v.element.children;
    for (unsigned i = 0; i < children.length; ++i) {
        const auto* child = static_cast<const GumboNode*>(children.data[i]);
        if (child->type == GUMBO_NODE_TEXT || child->type == GUMBO_NODE_WHITESPACE || child->type == GUMBO_NODE_CDATA) {
            text += child->v.text.text;
        }
    }
    return text;
}

// Walked with a stack of its own: a page may nest elements far deeper than the call stack allows.
bool hasBlockDescendant(const GumboNode* node)
{
    // The search order does not matter, since the first block found ends it; dropped, head and
    // title subtrees and non-HTML elements are not looked into.
    std::vector<const GumboNode*> pending{node};
    while (!pending.empty()) {
        const GumboNode* parent = pending.back();
        pending.pop_back();
        const GumboVector& children = parent->v.element.children;
        for (unsigned i = 0; i < children.length; ++i) {
            const auto* child = static_cast<const GumboNode*>(children.data[i]);
            if (child->type != GUMBO_NODE_ELEMENT || child->v.element.tag_namespace != GUMBO_NAMESPACE_HTML) {
                continue;
            }
            const Kind kind = ruleFor(child->v.element.tag).kind;
            if (isBlockKind(kind)) {
                return true;
            }
            if (kind != Kind::Drop && kind != Kind::Head && kind != Kind::Title) {
                pending.push_back(child);
            }
        }
    }
    return false;
}

// The text of every written descendant of node, in document order, without their markup.
std::string flatText(const GumboNode* node)
{
    std::string text;
    // Each entry holds a parent and the index of its next child, so children are visited in
    // document order without recursion.
    std::vector<std::pair<const GumboNode*, unsigned>> pending{{node, 0}};
    while (!pending.empty()) {
        auto& [parent, next] = pending.back();
        const GumboVector& children = parent->v.element.children;
        if (next == children.length) {
            pending.pop_back();
            continue;
        }
        const auto* child = static_cast<const GumboNode*>(children.data[next++]);
        if (child->type == GUMBO_NODE_TEXT || child->type == GUMBO_NODE_WHITESPACE || child->type == GUMBO_NODE_CDATA) {
            text += child->v.text.text;
        } else if (child->type == GUMBO_NODE_ELEMENT && child->v.element.tag_namespace == GUMBO_NAMESPACE_HTML) {
            const Kind kind = ruleFor(child->v.element.tag).kind;
            // Unknown tags are looked into as element() writes their content; other dropped
            // elements add nothing.
            if (kind != Kind::Drop || child->v.element.tag == GUMBO_TAG_UNKNOWN) {
                pending.emplace_back(child, 0);
            }
        }
    }
    return text;
}

// The element's name as written in SVG ("linearGradient", not "lineargradient").
std::string svgName(const GumboElement& e)
{
    std::string name;
    if (e.tag != GUMBO_TAG_UNKNOWN) {
        // Known tags come back from Gumbo in lower case; an unknown one is read from its original
        // text and lowered the same way.
        name = gumbo_normalized_tagname(e.tag);
    } else {
        GumboStringPiece piece = e.original_tag;
        // Narrows the piece from the whole original tag text to just its name.
        gumbo_tag_from_original_text(&piece);
        name.assign(piece.data, piece.length);
        name = ascii::ToLower(name);
    }
    GumboStringPiece lower{name.data(), name.size()};
    // The lowered name is looked up in Gumbo's table of mixed-case SVG names; when it is not there
    // the lowered name is written.
    if (const char* adjusted = gumbo_normalize_svg_tagname(&lower)) {
        return adjusted;
    }
    return name;
}

// Elements nested deeper than this are written as their text. Real pages stay far below it.
constexpr int kMaxDepth = 256;

// What the innermost definition list has written last: None before anything, Term after a dt, Data
// after a dd or anything standing for one.
enum class DefListState
{
    None,
    Term,
    Data,
};

// Counts one level of nesting for as long as it lives.
class CDepth
{
public:
    explicit CDepth(int& nDepth)
        : m_nDepth(nDepth)
    {
        ++m_nDepth;
    }
    ~CDepth() { --m_nDepth; }
    CDepth(const CDepth&) = delete;
    CDepth& operator=(const CDepth&) = delete;

private:
    int& m_nDepth;
};

// Holds the page being built; Write moves the page and body out, so one writer serves one tree.
class CWriter
{
public:
    explicit CWriter(IReferenceMap& map)
        : m_map(map)
    {}

    XhtmlPage Write(const GumboNode* root)
    {
        const GumboElement& html = root->v.element;
        // lang is tried first and xml:lang only when LanguageTag rejected or found nothing, so an
        // invalid lang does not hide a valid xml:lang.
        for (const char* name : {"lang", "xml:lang"}) {
            if (m_page.strLang.empty()) {
                m_page.strLang = LanguageTag(attribute(html, name));
            }
        }
        // Only head and body children of the root are written; anything else at that level goes.
        const GumboVector& parts = root->v.element.children;
        for (unsigned i = 0; i < parts.length; ++i) {
            const auto* part = static_cast<const GumboNode*>(parts.data[i]);
            if (part->type != GUMBO_NODE_ELEMENT) {
                continue;
            }
            if (part->v.element.tag == GUMBO_TAG_HEAD) {
                head(part);
            } else if (part->v.element.tag == GUMBO_TAG_BODY) {
                children(part, Ctx::Flow);
            }
        }
        // The content-language meta is the fallback only after both attributes failed, whichever
        // order head and body come in.
        if (m_page.strLang.empty()) {
            m_page.strLang = m_strContentLanguage;
        }
        m_page.strBody = std::move(m_out);
        return std::move(m_page);
    }

private:
    void head(const GumboNode* node)
    {
        // Only the first title and the first content-language meta count; later ones are ignored.
        const GumboVector& items = node->v.element.children;
        for (unsigned i = 0; i < items.length; ++i) {
            const auto* item = static_cast<const GumboNode*>(items.data[i]);
            if (item->type != GUMBO_NODE_ELEMENT) {
                continue;
            }
            const Kind kind = ruleFor(item->v.element.tag).kind;
            if (kind == Kind::Head) {
                headItem(item);
            } else if (kind == Kind::Title && m_page.strTitle.empty()) {
                m_page.strTitle = CollapsedWhiteSpace(textOf(item));
            } else if (item->v.element.tag == GUMBO_TAG_META && m_strContentLanguage.empty() &&
                       ascii::EqualsNoCase(trimmed(attribute(item->v.element, "http-equiv")), "content-language")) {
                m_strContentLanguage = LanguageTag(attribute(item->v.element, "content"));
            }
        }
    }

    void headItem(const GumboNode* node)
    {
        const GumboElement& e = node->v.element;
        // Style text first loses its unparsable rules, then goes through style(): mapped
        // references, or nothing at all when it holds expression(; a sheet left blank writes no
        // element.
        if (e.tag == GUMBO_TAG_STYLE) {
            int nDropped = 0;
            const std::string css = style(WithoutBrokenRules(textOf(node), &nDropped));
            m_page.nBrokenRules += nDropped;
            if (!trimmed(css).empty()) {
                m_page.strHead += "<style>" + XmlText(css) + "</style>\n";
            }
            return;
        }
        // Padding rel with spaces makes " stylesheet " match only as a whole word:
        // rel="Stylesheet" is taken, rel="alternate stylesheet" is not.
        const std::string rel = " " + std::string(attribute(e, "rel")) + " ";
        if (!containsNoCase(rel, " stylesheet ") || containsNoCase(rel, "alternate")) {
            return;
        }
        const std::string href = m_map.MapResource(attribute(e, "href"), IReferenceMap::Use::StyleSheet);
        // A sheet the map gives no location for writes no link.
        if (!href.empty()) {
            m_page.strHead += "<link rel=\"stylesheet\" type=\"text/css\" href=\"" + XmlAttribute(href) + "\"/>\n";
        }
    }

    void children(const GumboNode* node, Ctx ctx)
    {
        const GumboVector& items = node->v.element.children;
        for (unsigned i = 0; i < items.length; ++i) {
            child(static_cast<const GumboNode*>(items.data[i]), ctx);
        }
    }

    void child(const GumboNode* node, Ctx ctx)
    {
        // Comments and other node types write nothing.
        switch (node->type) {
        case GUMBO_NODE_TEXT:
        case GUMBO_NODE_CDATA:
            text(node->v.text.text, ctx, false);
            break;
        case GUMBO_NODE_WHITESPACE:
            text(node->v.text.text, ctx, true);
            break;
        case GUMBO_NODE_ELEMENT:
            element(node, ctx);
            break;
        default:
            break;
        }
    }

    void text(std::string_view value, Ctx ctx, bool bWhiteSpace)
    {
        switch (ctx) {
        case Ctx::Flow:
        case Ctx::Phrasing:
            m_out += XmlText(value);
            break;
        case Ctx::List:
            // Text standing directly in a list becomes an item of its own; white space stays
            // between items.
            m_out += bWhiteSpace ? XmlText(value) : "<li>" + XmlText(value) + "</li>";
            break;
        case Ctx::DefList:
            if (bWhiteSpace) {
                m_out += XmlText(value);
            } else {
                // Loose text in a definition list is a description, so a term may first be
                // inserted before it.
                definitionData(m_out.size());
                m_out += "<dd>" + XmlText(value) + "</dd>";
            }
            break;
        default:
            // Text directly inside a table, column group, section or row is dropped.
            break; // tables hold text only in their cells
        }
    }

    // Writes an element that needs a wrapper in a list, or nothing when it is not written anyway.
    void wrapped(const GumboNode* node, const char* wrapper)
    {
        // mark is where the wrapper starts and inner where the content starts; when the content is
        // blank the output is cut back to mark, so <ul><script>…</script></ul> writes no empty
        // <li>.
        const std::size_t mark = m_out.size();
        m_out += std::string("<") + wrapper + ">";
        const std::size_t inner = m_out.size();
        element(node, Ctx::Flow);
        if (trimmed(std::string_view(m_out).substr(inner)).empty()) {
            m_out.resize(mark);
        } else {
            m_out += std::string("</") + wrapper + ">";
        }
    }

    void element(const GumboNode* node, Ctx ctx)
    {
        const GumboElement& e = node->v.element;
        // MathML is left out with all its content.
        if (e.tag_namespace == GUMBO_NAMESPACE_MATHML) {
            return;
        }
        if (m_nDepth >= kMaxDepth) {
            // Below this depth only the text stays, so no page can exhaust the call stack.
            m_page.bFlattened = true;
            if (e.tag_namespace == GUMBO_NAMESPACE_HTML) {
                const std::string flat = flatText(node);
                if (!trimmed(flat).empty()) {
                    text(flat, ctx, false);
                }
            }
            return;
        }
        // Counted only after the cap check, so flattened elements never raise the depth.
        const CDepth depth(m_nDepth);
        // SVG elements pass the context checks as inline content (wrapped in li or dd in lists)
        // and are written by svg().
        const Rule rule = e.tag_namespace == GUMBO_NAMESPACE_SVG ? Rule{Kind::Phrasing, nullptr} : ruleFor(e.tag);
        const bool bUnknown = e.tag_namespace == GUMBO_NAMESPACE_HTML && e.tag == GUMBO_TAG_UNKNOWN;
        // Unknown HTML tags go on, so their content can stay.
        if (rule.kind == Kind::Drop && !bUnknown) {
            return;
        }
        if (rule.kind == Kind::Head) {
            headItem(node);
            return;
        }
        if (rule.kind == Kind::Title) {
            return;
        }

        switch (ctx) {
        case Ctx::List:
            // An li is written as is; any other child gets an li of its own around it.
            if (rule.kind == Kind::ListItem) {
                open("li", e, rule.kind);
                children(node, Ctx::Flow);
                m_out += "</li>";
            } else {
                wrapped(node, "li");
            }
            return;
        case Ctx::DefList: {
            // mark is where this item starts, so definitionData can insert an empty term before
            // it.
            const std::size_t mark = m_out.size();
            if (rule.kind == Kind::DefTerm) {
                open("dt", e, rule.kind);
                children(node, Ctx::Phrasing);
                m_out += "</dt>";
                m_defList = DefListState::Term;
                return;
            }
            if (rule.kind == Kind::DefData) {
                open("dd", e, rule.kind);
                children(node, Ctx::Flow);
                m_out += "</dd>";
            } else {
                wrapped(node, "dd");
            }
            // Only when the wrapped element wrote something does it count as a description.
            if (m_out.size() != mark) {
                definitionData(mark);
            }
            return;
        }
        case Ctx::Table:
            // Only the table's own parts go on to be written; everything else directly inside a
            // table goes.
            if (rule.kind == Kind::Caption || rule.kind == Kind::ColGroup || rule.kind == Kind::Section ||
                rule.kind == Kind::Row) {
                break;
            }
            return;
        case Ctx::ColGroup:
            if (rule.kind == Kind::Col) {
                break;
            }
            return;
        case Ctx::Section:
            if (rule.kind == Kind::Row) {
                break;
            }
            return;
        case Ctx::Row:
            if (rule.kind == Kind::Cell) {
                break;
            }
            return;
        default:
            break;
        }

        // The unknown element's content is written in its parent's context, as if the tag were not
        // there.
        if (bUnknown) {
            children(node, ctx);
            return;
        }
        if (e.tag_namespace == GUMBO_NAMESPACE_SVG) {
            svg(node, true);
            return;
        }
        const std::string name = rule.name ? rule.name : gumbo_normalized_tagname(e.tag);
        // Inside inline content a block cannot stand: its content stays, ended by a line break.
        if (ctx == Ctx::Phrasing && isBlockKind(rule.kind)) {
            children(node, Ctx::Phrasing);
            // A row inside inline content ends with a line break while its cells do not:
            // <span><tr><td>a</td><td>b</td></tr></span> writes "ab<br/>".
            if (rule.kind != Kind::Section && rule.kind != Kind::Cell && rule.kind != Kind::ColGroup) {
                m_out += "<br/>";
            }
            return;
        }

        switch (rule.kind) {
        case Kind::Unwrap:
        case Kind::Transparent:
            children(node, ctx);
            return;
        case Kind::Anchor:
            // An a with href inside another a with href is written the same way, so links never
            // nest.
            if (!hasAttribute(e, "href") || m_bInLink) {
                // A link target only, or a link inside a link: its content stands beside it. Pages written
                // as XML close <a id="x"/> at once, which an HTML parser does not: the anchor then holds
                // the rest of the page, and copies of it every paragraph.
                anchorTarget(e);
                children(node, ctx);
                return;
            }
            break;
        case Kind::Image:
            image(e);
            return;
        case Kind::Break:
            m_out += "<br/>";
            return;
        case Kind::Rule:
            // hr and col are written closed at once.
            open("hr", e, rule.kind, true);
            return;
        case Kind::Col:
            open("col", e, rule.kind, true);
            return;
        case Kind::SpanOrDiv: {
            // Only in flow content with a block somewhere inside is a div written:
            // <font><p>x</p></font> in the body gives <div><p>x</p></div>; inside inline content
            // it is always a span, whose blocks then break into lines.
            const bool bDiv = ctx == Ctx::Flow && hasBlockDescendant(node);
            const char* wrapper = bDiv ? "div" : "span";
            open(wrapper, e, rule.kind);
            children(node, bDiv ? Ctx::Flow : Ctx::Phrasing);
            m_out += std::string("</") + wrapper + ">";
            return;
        }
        case Kind::ListItem:
        case Kind::DefTerm:
        case Kind::DefData:
            // Outside their list these are plain blocks.
            open("div", e, rule.kind);
            children(node, rule.kind == Kind::DefTerm ? Ctx::Phrasing : Ctx::Flow);
            m_out += "</div>";
            return;
        case Kind::Section:
        case Kind::Row:
        case Kind::Cell:
        case Kind::ColGroup:
        case Kind::Caption:
            // In other contexts the part was already accepted by the context checks and is written
            // below.
            if (ctx == Ctx::Flow) {
                // A table part outside a table: keep its content only.
                children(node, Ctx::Flow);
                return;
            }
            break;
        default:
            break;
        }

        if (rule.kind == Kind::DefList) {
            // Groups of terms and their descriptions: a description gets a term before it and a term at
            // the end a description after it (lists of terms only and indenting lists of descriptions
            // only are common).
            open(name, e, rule.kind);
            // The outer list's state is saved and restored, so a nested list does not change where
            // the outer one inserts its empty terms.
            const DefListState outer = m_defList;
            m_defList = DefListState::None;
            children(node, Ctx::DefList);
            // A term at the end of the list gets an empty description.
            if (m_defList == DefListState::Term) {
                m_out += "<dd></dd>";
            }
            m_defList = outer;
            m_out += "</" + name + ">";
            return;
        }
        if (rule.kind == Kind::Table) {
            // table() sorts the parts itself, so none of them is written in source order here.
            table(node, name);
            return;
        }

        Ctx inner = Ctx::Flow;
        switch (rule.kind) {
        case Kind::Phrasing:
        case Kind::BlockPhrasing:
            inner = Ctx::Phrasing;
            break;
        case Kind::Anchor:
            // An anchor takes its parent's context: in the body it may hold blocks, inside inline
            // content only inline content.
            inner = ctx == Ctx::Phrasing ? Ctx::Phrasing : Ctx::Flow;
            break;
        case Kind::List:
            inner = Ctx::List;
            break;
        case Kind::DefList:
            inner = Ctx::DefList;
            break;
        case Kind::Table:
            inner = Ctx::Table;
            break;
        case Kind::ColGroup:
            inner = Ctx::ColGroup;
            break;
        case Kind::Section:
            inner = Ctx::Section;
            break;
        case Kind::Row:
            inner = Ctx::Row;
            break;
        default:
            break;
        }
        open(name, e, rule.kind);
        const bool bOuterLink = m_bInLink;
        // Saved and restored around the children, so an a href below this one is written as a
        // target only.
        m_bInLink = m_bInLink || rule.kind == Kind::Anchor;
        children(node, inner);
        m_bInLink = bOuterLink;
        m_out += "</" + name + ">";
    }

    // An empty anchor with the element's id (or old name), when that id is new in the page.
    void anchorTarget(const GumboElement& e)
    {
        // The old name is read only when id is absent or empty.
        std::string_view id = attribute(e, "id");
        if (id.empty()) {
            id = attribute(e, "name");
        }
        // addId checks again and records the id, so a later element with the same id loses it.
        if (!id.empty() && IsXmlNcName(id) && m_page.ids.count(std::string(id)) == 0) {
            m_out += "<a";
            addId(id);
            m_out += "></a>";
        }
    }

    // A description (or what stands for one) was written from mark on in the current definition list.
    void definitionData(std::size_t mark)
    {
        // Only a description that opens the list gets an empty term before it:
        // <dl><dd>a</dd><dd>b</dd></dl> becomes <dl><dt></dt><dd>a</dd><dd>b</dd></dl>.
        if (m_defList == DefListState::None) {
            m_out.insert(mark, "<dt></dt>");
        }
        m_defList = DefListState::Data;
    }

    // Writes a table with its parts in the order readers require: caption, column groups, head, bodies,
    // foot. A second caption, head or foot becomes a body of its own.
    void table(const GumboNode* node, const std::string& name)
    {
        std::string caption;
        std::string columns;
        std::string head;
        std::string bodies;
        std::string foot;
        const GumboVector& items = node->v.element.children;
        for (unsigned i = 0; i < items.length; ++i) {
            const auto* item = static_cast<const GumboNode*>(items.data[i]);
            if (item->type != GUMBO_NODE_ELEMENT || item->v.element.tag_namespace != GUMBO_NAMESPACE_HTML) {
                continue;
            }
            const GumboElement& part = item->v.element;
            const Kind kind = ruleFor(part.tag).kind;
            // Anything not sorted below goes with the bodies, written through child() in the table
            // context, which drops what a table may not hold.
            std::string* pTarget = &bodies;
            if (kind == Kind::Caption) {
                // A second caption becomes a body with one row holding a single cell with its
                // content.
                if (!caption.empty()) {
                    captured(bodies, [&] {
                        m_out += "<tbody><tr><td>";
                        children(item, Ctx::Flow);
                        m_out += "</td></tr></tbody>";
                    });
                    continue;
                }
                pTarget = &caption;
            } else if (kind == Kind::ColGroup) {
                pTarget = &columns;
            } else if (part.tag == GUMBO_TAG_THEAD && head.empty()) {
                pTarget = &head;
            } else if (part.tag == GUMBO_TAG_TFOOT && foot.empty()) {
                pTarget = &foot;
            } else if (kind == Kind::Section) {
                captured(bodies, [&] {
                    open("tbody", part, kind);
                    children(item, Ctx::Section);
                    m_out += "</tbody>";
                });
                continue;
            }
            captured(*pTarget, [&] { child(item, Ctx::Table); });
        }
        // The table's start tag is written after its parts, so the ids of the parts are recorded
        // first and a table sharing an id with one of its parts loses it.
        open(name, node->v.element, Kind::Table);
        m_out += caption;
        m_out += columns;
        m_out += head;
        m_out += bodies;
        m_out += foot;
        m_out += "</" + name + ">";
    }

    // Runs write with its output appended to target instead of the page.
    template <typename Write> void captured(std::string& target, const Write& write)
    {
        // Swapping makes every helper that appends to m_out write into target, and swapping back
        // restores the page; what target held before stays in front of the new text.
        std::swap(m_out, target);
        write();
        std::swap(m_out, target);
    }

    // Writes the start tag with the attributes a reader knows (closed at once for an empty element).
    void open(const std::string& name, const GumboElement& e, Kind kind, bool bEmpty = false)
    {
        m_out += "<" + name;
        std::string_view id = attribute(e, "id");
        // name stands for id only on a elements.
        if (id.empty() && e.tag == GUMBO_TAG_A) {
            id = attribute(e, "name");
        }
        addId(id);
        for (const char* global : {"class", "title"}) {
            std::string_view value = attribute(e, global);
            if (!value.empty()) {
                addAttribute(global, value);
            }
        }
        const std::string_view dir = attribute(e, "dir");
        // dir is kept only with one of its three valid values.
        if (dir == "ltr" || dir == "rtl" || dir == "auto") {
            addAttribute("dir", dir);
        }
        const std::string css = style(attribute(e, "style"));
        if (!trimmed(css).empty()) {
            addAttribute("style", css);
        }
        const GumboVector& attributes = e.attributes;
        for (unsigned i = 0; i < attributes.length; ++i) {
            const auto* a = static_cast<const GumboAttribute*>(attributes.data[i]);
            const std::string_view an = a->name;
            // data- attributes are kept only with at least one character after the prefix, a valid
            // NCName and no capitals: "data-x" stays, "data-" and "data-X" go.
            if (an.size() > 5 && an.substr(0, 5) == "data-" && IsXmlNcName(an)) {
                bool bLower = true;
                for (char c : an) {
                    bLower = bLower && !(c >= 'A' && c <= 'Z');
                }
                if (bLower) {
                    addAttribute(an, a->value);
                }
            }
        }

        if (kind == Kind::Anchor && hasAttribute(e, "href")) {
            const std::string href = m_map.MapLink(trimmed(attribute(e, "href")));
            // A link the map gives no target for leaves the anchor without href.
            if (!href.empty()) {
                addAttribute("href", href);
            }
        } else if (kind == Kind::Cell) {
            for (const char* span : {"colspan", "rowspan"}) {
                // colspan="0" or "2x" is dropped; only positive whole numbers stay.
                if (isPositive(attribute(e, span))) {
                    addAttribute(span, attribute(e, span));
                }
            }
            const std::string_view scope = attribute(e, "scope");
            if (e.tag == GUMBO_TAG_TH &&
                (scope == "row" || scope == "col" || scope == "rowgroup" || scope == "colgroup")) {
                addAttribute("scope", scope);
            }
        } else if (kind == Kind::List && e.tag == GUMBO_TAG_OL) {
            std::string_view start = attribute(e, "start");
            // start may be a whole number with a leading minus: "-3" stays, "-", "+3" and "3.5"
            // go.
            if (isDigits(start) || (start.size() > 1 && start[0] == '-' && isDigits(start.substr(1)))) {
                addAttribute("start", start);
            }
            if (hasAttribute(e, "reversed")) {
                // Written in its XML form, since a bare attribute is not XML.
                addAttribute("reversed", "reversed");
            }
            const std::string_view type = attribute(e, "type");
            if (type == "1" || type == "a" || type == "A" || type == "i" || type == "I") {
                addAttribute("type", type);
            }
        } else if ((kind == Kind::Col || kind == Kind::ColGroup) && isPositive(attribute(e, "span"))) {
            addAttribute("span", attribute(e, "span"));
        }
        m_out += bEmpty ? "/>" : ">";
    }

    void image(const GumboElement& e)
    {
        // An image the map gives no location for is left out entirely.
        const std::string src = m_map.MapResource(trimmed(attribute(e, "src")), IReferenceMap::Use::Image);
        if (src.empty()) {
            return;
        }
        // alt is always written, empty when the page had none.
        m_out += "<img src=\"" + XmlAttribute(src) + "\" alt=\"" + XmlAttribute(attribute(e, "alt")) + "\"";
        std::string_view id = attribute(e, "id");
        addId(id);
        for (const char* size : {"width", "height"}) {
            // Only plain pixel counts stay: "100%" and "100px" are dropped.
            if (isDigits(attribute(e, size))) {
                addAttribute(size, attribute(e, size));
            }
        }
        for (const char* global : {"class", "title"}) {
            if (!attribute(e, global).empty()) {
                addAttribute(global, attribute(e, global));
            }
        }
        m_out += "/>";
    }

    void svg(const GumboNode* node, bool bRoot)
    {
        const GumboElement& e = node->v.element;
        const std::string name = svgName(e);
        // These elements go together with all their content.
        if (name == "script" || name == "foreignObject" || !IsXmlNcName(name)) {
            return;
        }
        // When style() would change the text, as with expression( in it or text of blanks only,
        // the whole style element goes.
        if (name == "style" && style(textOf(node)) != textOf(node)) {
            return;
        }
        // Unlike HTML, SVG below the depth cap is dropped without keeping its text.
        if (m_nDepth >= kMaxDepth) {
            m_page.bFlattened = true;
            return;
        }
        const CDepth depth(m_nDepth);
        m_page.bSvg = true;
        m_out += "<" + name;
        // Only the outermost SVG element declares the namespaces; its descendants inherit them.
        if (bRoot) {
            m_out += " xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\"";
        }
        const GumboVector& attributes = e.attributes;
        for (unsigned i = 0; i < attributes.length; ++i) {
            const auto* a = static_cast<const GumboAttribute*>(attributes.data[i]);
            const std::string an = a->name;
            // Event attributes (on…, in any case) go, as do those IsSvgAttributeKept rejects.
            if (!IsXmlNcName(an) || ascii::StartsWithNoCase(an, "on") || !IsSvgAttributeKept(an)) {
                continue;
            }
            std::string full;
            // Gumbo gives namespaced attributes without their prefix; xlink and xml prefixes are
            // put back, and xmlns declarations go since the root writes its own.
            switch (a->attr_namespace) {
            case GUMBO_ATTR_NAMESPACE_XLINK:
                full = "xlink:" + an;
                break;
            case GUMBO_ATTR_NAMESPACE_XML:
                full = "xml:" + an;
                break;
            case GUMBO_ATTR_NAMESPACE_XMLNS:
                continue;
            default:
                full = an;
                break;
            }
            std::string value = a->value;
            // The id goes through addId, so an id already taken in the page is dropped.
            if (full == "id") {
                addId(value);
                continue;
            }
            if (full == "style") {
                value = style(value);
                if (value.empty()) {
                    continue;
                }
            }
            // Both href and xlink:href: a fragment such as "#grad" stays as written, anything else
            // is mapped as an image, and a reference the map cannot place drops the attribute.
            if (an == "href") {
                const std::string_view ref = trimmed(value);
                value = !ref.empty() && ref[0] == '#' ? std::string(ref)
                                                      : m_map.MapResource(ref, IReferenceMap::Use::Image);
                if (value.empty()) {
                    continue;
                }
            }
            addAttribute(full, value);
        }
        const SvgRequiredAttribute required = RequiredSvgAttribute(name);
        // Checked against the element as parsed, so an attribute the picture already has is never
        // written twice.
        if (required.pName && !hasAttribute(e, required.pName)) {
            addAttribute(required.pName, required.pValue);
        }
        m_out += ">";
        const GumboVector& items = e.children;
        // Only SVG elements and text are written inside SVG; HTML or MathML children go with their
        // content.
        for (unsigned i = 0; i < items.length; ++i) {
            const auto* item = static_cast<const GumboNode*>(items.data[i]);
            if (item->type == GUMBO_NODE_ELEMENT) {
                if (item->v.element.tag_namespace == GUMBO_NAMESPACE_SVG) {
                    svg(item, false);
                }
            } else if (item->type == GUMBO_NODE_TEXT || item->type == GUMBO_NODE_WHITESPACE ||
                       item->type == GUMBO_NODE_CDATA) {
                m_out += XmlText(item->v.text.text);
            }
        }
        m_out += "</" + name + ">";
    }

    // Style text with its references inside the book; IE's script in style sheets never stays.
    std::string style(std::string_view css)
    {
        // expression( is looked for in any case; an empty result makes callers leave out the
        // attribute or element.
        if (trimmed(css).empty() || containsNoCase(css, "expression(")) {
            return {};
        }
        return m_map.MapStyle(css);
    }

    // An id is written when it is a valid XML id and not yet taken in this page.
    void addId(std::string_view id)
    {
        // Each written id is recorded in the page, so the first element to use an id keeps it and
        // later ones, HTML or SVG, lose it.
        if (id.empty() || !IsXmlNcName(id) || m_page.ids.count(std::string(id)) > 0) {
            return;
        }
        m_page.ids.insert(std::string(id));
        addAttribute("id", id);
    }

    // Only the value is escaped; the name is written as given, so callers pass fixed names or ones
    // checked with IsXmlNcName.
    void addAttribute(std::string_view name, std::string_view value)
    {
        m_out += " ";
        m_out += name;
        m_out += "=\"";
        m_out += XmlAttribute(value);
        m_out += "\"";
    }

    // m_out is the body being written; captured swaps it with a part of a table for a while.
    IReferenceMap& m_map;
    XhtmlPage m_page;
    std::string m_strContentLanguage; // of a <meta http-equiv> in the head
    std::string m_out;
    int m_nDepth = 0;
    bool m_bInLink = false;                      // inside an <a href>
    DefListState m_defList = DefListState::None; // what the innermost definition list wrote last
};

// Appends the UTF-8 sequence at text[i] when XML allows its character; returns its length.
std::size_t appendXmlChar(std::string_view text, std::size_t i, std::string& out)
{
    const auto c = static_cast<unsigned char>(text[i]);
    // Control characters other than tab, line feed and carriage return are dropped, one byte each.
    if (c < 0x20) {
        if (c == '\t' || c == '\n' || c == '\r') {
            out += static_cast<char>(c);
        }
        return 1;
    }
    // U+FFFE and U+FFFF are not characters in XML.
    if (c == 0xEF && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xBF &&
        (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xBE) {
        return 3;
    }
    // Other bytes are copied one at a time, so multi-byte sequences pass through a byte per call.
    out += static_cast<char>(c);
    return 1;
}

std::string escaped(std::string_view text, bool bAttribute)
{
    std::string out;
    // About an eighth more room for the entities.
    out.reserve(text.size() + text.size() / 8);
    for (std::size_t i = 0; i < text.size();) {
        switch (text[i]) {
        case '&':
            out += "&amp;";
            ++i;
            break;
        case '<':
            out += "&lt;";
            ++i;
            break;
        // > is escaped too, so the text can never hold "]]>".
        case '>':
            out += "&gt;";
            ++i;
            break;
        case '"':
            // Double quotes are escaped only in attributes, which are always written between
            // double quotes; single quotes never need it.
            out += bAttribute ? "&quot;" : "\"";
            ++i;
            break;
        default:
            i += appendXmlChar(text, i, out);
            break;
        }
    }
    return out;
}

// Decodes one UTF-8 character at text[i]; length 0 for an invalid sequence.
char32_t decodeUtf8(std::string_view text, std::size_t i, std::size_t& length)
{
    const auto c = static_cast<unsigned char>(text[i]);
    // The lead byte gives the length: 110xxxxx two bytes, 1110xxxx three, 11110xxx four; a stray
    // continuation byte gives 0.
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    length = 0;
    if (n == 0 || i + n > text.size()) {
        return 0;
    }
    char32_t code = n == 1 ? c : n == 2 ? (c & 0x1Fu) : n == 3 ? (c & 0x0Fu) : (c & 0x07u);
    // Each continuation byte must be 10xxxxxx and adds six bits: "é" is C3 A9, so code is 0x03,
    // then (0x03 << 6) | 0x29 = 0xE9.
    for (std::size_t k = 1; k < n; ++k) {
        const auto next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80) {
            return 0;
        }
        code = (code << 6) | (next & 0x3Fu);
    }
    length = n;
    return code;
}

bool isNameStart(char32_t c)
{
    // The ranges leave out ':', so a prefixed name such as "xlink:href" never passes.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || (c >= 0xC0 && c <= 0xD6) ||
           (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) || (c >= 0x370 && c <= 0x37D) ||
           (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
           (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFDCF) ||
           (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

bool isNameChar(char32_t c)
{
    return isNameStart(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7 ||
           (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

} // namespace

std::string XmlText(std::string_view text)
{
    return escaped(text, false);
}

std::string XmlAttribute(std::string_view text)
{
    return escaped(text, true);
}

// Empty names and invalid UTF-8 fail; the first character must start a name and the rest be name
// characters: "data-x" passes, "1a" does not.
bool IsXmlNcName(std::string_view name)
{
    if (name.empty()) {
        return false;
    }
    for (std::size_t i = 0; i < name.size();) {
        std::size_t n = 0;
        const char32_t c = decodeUtf8(name, i, n);
        if (n == 0 || !(i == 0 ? isNameStart(c) : isNameChar(c))) {
            return false;
        }
        i += n;
    }
    return true;
}

std::string CollapsedWhiteSpace(std::string_view text)
{
    std::string out;
    bool bSpace = false;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
            // Spaces before the first character set nothing, and a space is written only before
            // the next character, so "  a \n b  " becomes "a b".
            bSpace = !out.empty();
            continue;
        }
        if (bSpace) {
            out += ' ';
            bSpace = false;
        }
        out += c;
    }
    return out;
}

std::string EncodeUri(std::string_view value)
{
    static const char kHex[] = "0123456789ABCDEF";
    auto isHex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); };
    std::string out;
    bool bFragment = false;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const auto c = static_cast<unsigned char>(value[i]);
        // Control bytes, space, DEL, every non-ASCII byte and the listed characters are written as
        // %XX: "é" becomes "%C3%A9".
        bool bEncode = c <= 0x20 || c >= 0x7F || std::strchr("\"<>\\^`{|}[]", c) != nullptr;
        if (c == '%') {
            // A % is kept only when two hex digits follow it: "%41" stays, "%zz" becomes "%25zz".
            bEncode = !(i + 2 < value.size() + 0 && isHex(value[i + 1]) && isHex(value[i + 2]));
        } else if (c == '#') {
            // The first # starts the fragment and stays; any later one is encoded: "a b#c#d"
            // becomes "a%20b#c%23d".
            bEncode = bFragment;
            bFragment = true;
        }
        if (bEncode) {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

XhtmlPage ConvertToXhtml(std::string_view utf8Html, IReferenceMap& map)
{
    const CHtmlTree tree(utf8Html);
    CWriter writer(map);
    XhtmlPage page = writer.Write(tree.Output()->root);
    // A tree the parser capped also counts as flattened.
    page.bFlattened = page.bFlattened || tree.Capped();
    return page;
}

std::string LanguageTag(std::string_view value)
{
    // Only the first item of a comma-separated list counts, and underscores become hyphens:
    // "en_US, fr" gives "en-US".
    std::string tag(trimmed(value.substr(0, value.find(','))));
    std::replace(tag.begin(), tag.end(), '_', '-');
    // Subtags of one to eight letters or digits, the first of letters.
    std::size_t nSubtag = 0;
    bool bFirst = true;
    // The loop runs one past the end, so the last subtag is checked too; an empty value, "en--US",
    // "123" or a subtag of nine characters gives an empty tag.
    for (std::size_t i = 0; i <= tag.size(); ++i) {
        if (i == tag.size() || tag[i] == '-') {
            if (nSubtag == 0 || nSubtag > 8) {
                return {};
            }
            nSubtag = 0;
            bFirst = false;
            continue;
        }
        const char c = tag[i];
        const bool bLetter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!bLetter && (bFirst || c < '0' || c > '9')) {
            return {};
        }
        ++nSubtag;
    }
    return tag;
}

std::string XhtmlDocument(const std::string& title, const XhtmlPage& page)
{
    // A page without a language is written as "zh-CN".
    const std::string lang = XmlAttribute(page.strLang.empty() ? std::string("zh-CN") : page.strLang);
    // The title is escaped here; the head items and body are already XML and are added as they
    // are.
    std::string doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<!DOCTYPE html>\n"
                      "<html xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:epub=\"http://www.idpf.org/2007/ops\" "
                      "lang=\"" +
                      lang + "\" xml:lang=\"" + lang +
                      "\">\n"
                      "<head>\n<meta charset=\"UTF-8\"/>\n<title>" +
                      XmlText(title) + "</title>\n";
    doc += page.strHead;
    doc += "</head>\n<body>\n";
    doc += page.strBody;
    doc += "\n</body>\n</html>\n";
    return doc;
}

} // namespace book
