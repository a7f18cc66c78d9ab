#pragma once

#include <string>
#include <string_view>

struct GumboInternalOutput;

// A page parsed into gumbo's tree, for reading its text or writing a book's copy of it. Gumbo's records
// of parse errors are not kept (each holds a copy of the open elements: a few hundred kilobytes of nested
// tags would take gigabytes and minutes), and elements nested deeper than kMaxNesting lose their tags
// and keep their text, so a hostile page is parsed in time linear in its length.
class CHtmlTree
{
public:
    static constexpr std::size_t kMaxNesting = 256;

    explicit CHtmlTree(std::string_view utf8);
    ~CHtmlTree();
    CHtmlTree(const CHtmlTree&) = delete;
    CHtmlTree& operator=(const CHtmlTree&) = delete;

    // Null only when gumbo could not allocate its tree.
    const GumboInternalOutput* Output() const { return m_pOutput; }
    // Whether tags nested too deep were taken out before parsing.
    bool Capped() const { return m_bCapped; }

private:
    std::string m_strCapped; // what was parsed, when tags were taken out: the tree points into it
    bool m_bCapped = false;
    GumboInternalOutput* m_pOutput = nullptr;
};
