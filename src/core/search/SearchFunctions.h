#pragma once

struct sqlite3;

namespace search
{

// SQL functions over a page_text match, for this connection:
//   trawlix_rank(page_text): how well a page matches, lower is better. Each phrase of the query counts by
//     how often it stands in the page (a title hit as much as several in the text, repeats counting less
//     and less) and by how few pages hold it. It reads only the match itself, never the page's length,
//     so ranking every page that holds a common word stays cheap.
//   trawlix_snippet(page_text, open, close, ellipsis, tokens): the stretch of about that many terms of
//     the text (or of the title, when only the title matches) with the most of the query in it, each
//     match between open and close, ellipsis where text was cut. Only the terms up to the stretch's end
//     are read.
// False when SQLite has no FTS5.
bool RegisterFunctions(sqlite3* db);

} // namespace search
