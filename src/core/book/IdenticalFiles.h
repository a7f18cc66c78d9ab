#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

// Finding the files of a book's pages that hold the same content, so a book stores each once. Both
// book builders use it: pages keep their own resource folders on disk, and a book of many pages would
// otherwise hold every page's copy of the same style sheet or picture.
namespace book
{

// One file the pages refer to (a picture, a style sheet, a font), as a book stores it.
struct BookResource
{
    std::string strBookPath;  // where the book holds it; the one stored copy's when this is a duplicate
    std::string strMediaType; // "text/css" for style sheets; empty for a file that is never shared
    std::string strLocalPath; // normalised
    bool bStored = true;      // false for a file whose identical content the book already stores
};

// By normalised local path.
using BookResources = std::map<std::string, BookResource>;

std::string NormalPath(const std::string& path);
// "%XX" replaced by its byte.
std::string PercentDecoded(std::string_view text);
// The scheme of an absolute reference in lower case ("http"), empty for a relative one.
std::string SchemeOf(std::string_view ref);
// The resource a reference written in a file of localFolder stands for; null when there is none (an
// address on the web, a file that was not saved).
const BookResource*
FindResource(const BookResources& resources, const std::string& value, const std::string& localFolder);
// A digest of a file's bytes; empty when it cannot be read.
std::string FileDigest(const std::string& path);

// Identical content is stored once: every later copy (in order, a list of local paths) points at the
// first one. Pictures and fonts are the same when their bytes are; style sheets when, besides, what
// they refer to is.
void ShareIdenticalResources(BookResources& resources, const std::vector<std::string>& order);

} // namespace book
