/*
 * Parses UTF-8 markup with gumbo after capping its nesting at kMaxNesting. When capping changes
 * the text, the object keeps the capped copy, which the tree points into, and the destructor frees
 * gumbo's output.
 */
#include "complete/HtmlTree.h"

#include <gumbo.h>
#include <utility>

#include "complete/MarkupTags.h"

CHtmlTree::CHtmlTree(std::string_view utf8)
{
    if (auto capped = markup::CapNesting(utf8, kMaxNesting)) {
        m_strCapped = std::move(*capped);
        m_bCapped = true;
        utf8 = m_strCapped;
    }
    GumboOptions options = kGumboDefaultOptions;
    options.max_errors = 0;
    m_pOutput = gumbo_parse_with_options(&options, utf8.data(), utf8.size());
}

CHtmlTree::~CHtmlTree()
{
    if (m_pOutput) {
        gumbo_destroy_output(&kGumboDefaultOptions, m_pOutput);
    }
}
