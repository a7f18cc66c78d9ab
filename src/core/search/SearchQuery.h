#pragma once

#include <string>
#include <string_view>

// What a user types into search, read as a small language and written out as an FTS5 query:
// - words, "quoted phrases" (also between full-width quotes “…”), and word* as a prefix;
// - words side by side, or joined by AND, must all be in a page; OR offers alternatives; AND binds
//   tighter than OR, and parentheses group;
// - -word or NOT word leaves out the pages holding it, within its own group only: "(a -b) OR c"
//   finds a page holding c and b. A group must hold something to look for beside what it leaves out.
// Every word reaches FTS5 as a quoted string, so nothing a user types is read as FTS5 syntax of its
// own (column filters, NEAR, ^). Words that hold nothing searchable (punctuation) are passed over.
namespace search
{

// Limits that keep the query's cost bounded: the index's query engine takes time growing with the
// square of the terms in one query.
inline constexpr int kMaxQueryTerms = 1000;
inline constexpr int kMaxQueryDepth = 32;

struct QueryTranslation
{
    std::string strFts;   // the FTS5 query; empty when the query cannot be searched for
    std::string strError; // why not, in English, for the terminal; empty when strFts is set
};

QueryTranslation TranslateQuery(std::string_view query);

} // namespace search
