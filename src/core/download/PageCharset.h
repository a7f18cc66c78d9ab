#pragma once

#include <string>

// A page that declares itself UTF-8 ("charset=utf-8" in the declaration a browser takes) is stored in
// code page 936, and its copy must read as the page did: what the code page cannot hold is escaped in
// the form each part of the page understands (a character reference in text and attributes, a CSS
// escape in a style block, a \u escape in a script), and the XML declaration and every <meta> that
// names a character set say what the bytes now are. A leading byte-order mark is dropped. True when
// the page was converted; any other page is left as it is.
bool ConvertUtf8Page(std::string& text);
