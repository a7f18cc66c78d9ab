/*
 * Decides which picture, font and style-sheet files of a book hold the same content, so that each
 * is stored once and later copies point at the first. Pictures and fonts are compared by a SHA-256
 * digest of their bytes. Style sheets are compared by a key built from their digest and from what
 * each of their references resolves to. A reference is resolved by cutting off its query,
 * percent-decoding it, joining it to the referring file's folder and normalising it, which yields
 * the map key of BookResources.
 */
#include "IdenticalFiles.h"

#include <cstdio>
#include <filesystem>
#include <set>
#include <utility>

#include <openssl/evp.h>

#include "complete/CssReferences.h"
#include "download/AsciiText.h"
#include "platform/Files.h"

namespace book
{

std::string NormalPath(const std::string& path)
{
    // Purely lexical, without touching the disk: "a/./b/../c" becomes "a/c".
    return std::filesystem::path(path).lexically_normal().string();
}

std::string PercentDecoded(std::string_view text)
{
    auto hex = [](char c) {
        return c >= '0' && c <= '9'   ? c - '0'
               : c >= 'a' && c <= 'f' ? c - 'a' + 10
               : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                      : -1;
    };
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Only a percent sign followed by two hex digits is decoded, so "a%20b" gives "a b", while
        // "100%" and "%zz" stay as written.
        if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
            out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string SchemeOf(std::string_view ref)
{
    for (std::size_t i = 0; i < ref.size(); ++i) {
        const char c = ref[i];
        const bool bAlpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (c == ':') {
            return i > 0 ? ascii::ToLower(ref.substr(0, i)) : std::string();
        }
        if (!(bAlpha || (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')))) {
            return {};
        }
    }
    return {};
}

const BookResource*
FindResource(const BookResources& resources, const std::string& value, const std::string& localFolder)
{
    if (value.empty() || !SchemeOf(value).empty()) {
        return nullptr;
    }
    // "a.png?v=2#x" finds the same file as "a.png"; a bare "#x" or a path starting with "/"
    // matches nothing.
    const std::string path = value.substr(0, value.find_first_of("?#"));
    if (path.empty() || path[0] == '/') {
        return nullptr;
    }
    auto found = resources.find(NormalPath(files::Join(localFolder, PercentDecoded(path))));
    return found == resources.end() ? nullptr : &found->second;
}

std::string FileDigest(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        return {};
    }
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    EVP_DigestInit_ex(context, EVP_sha256(), nullptr);
    char buffer[65536];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        EVP_DigestUpdate(context, buffer, n);
    }
    // A read error yields an empty digest, which ShareIdenticalResources skips, so an unread file
    // is never merged.
    const bool bRead = std::ferror(file) == 0;
    std::fclose(file);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int nDigest = 0;
    EVP_DigestFinal_ex(context, digest, &nDigest);
    EVP_MD_CTX_free(context);
    return bRead ? std::string(reinterpret_cast<const char*>(digest), nDigest) : std::string();
}

namespace
{

// What a style sheet becomes in the book, as a key: its bytes and, for each reference, the stored copy
// it will point at. Two sheets with the same key are written alike wherever the one copy lies.
std::string sheetKey(const std::string& local,
                     const BookResources& resources,
                     std::map<std::string, std::string>& keys,
                     std::set<std::string>& open)
{
    if (auto found = keys.find(local); found != keys.end()) {
        return found->second;
    }
    // open holds the sheets on the current chain of imports, so meeting one again means an import
    // loop.
    if (!open.insert(local).second) {
        return "loop:" + local; // a sheet importing itself keeps a copy of its own
    }
    std::string sheet;
    std::string key = files::ReadFile(local, sheet) ? FileDigest(local) : "unread:" + local;
    for (const auto& ref : css::FindReferences(sheet)) {
        // Each reference adds one line to the key: "-" when it resolves to no resource, the
        // imported sheet's own key for a style sheet, and otherwise the book path, which the first
        // pass has already pointed at the shared copy.
        const BookResource* resource = FindResource(resources, ref.strValue, files::FolderOf(local));
        key += '\n';
        if (!resource) {
            key += '-';
        } else if (resource->strMediaType == "text/css") {
            key += "sheet:" + sheetKey(resource->strLocalPath, resources, keys, open);
        } else {
            key += resource->strBookPath;
        }
    }
    open.erase(local);
    keys[local] = key;
    return key;
}

} // namespace

void ShareIdenticalResources(BookResources& resources, const std::vector<std::string>& order)
{
    std::map<std::string, std::string> stored; // type and digest → book path of the stored copy
    for (const auto& local : order) {
        // Sheets wait for the second pass, and files with no media type are never shared.
        BookResource& resource = resources[local];
        if (resource.strMediaType == "text/css" || resource.strMediaType.empty()) {
            continue;
        }
        const std::string digest = FileDigest(local);
        if (digest.empty()) {
            continue;
        }
        // The first file in order with a given media type and digest keeps its book path; each
        // later one takes that path and is marked as not stored.
        auto [found, bNew] = stored.emplace(resource.strMediaType + '\n' + digest, resource.strBookPath);
        if (!bNew) {
            resource.strBookPath = found->second;
            resource.bStored = false;
        }
    }
    // Keys first, paths after: a key must not see a sheet's path change while others are keyed.
    std::map<std::string, std::string> keys;
    std::set<std::string> open;
    std::vector<std::pair<std::string, std::string>> sheets; // local path, key
    for (const auto& local : order) {
        if (resources[local].strMediaType == "text/css") {
            sheets.emplace_back(local, sheetKey(local, resources, keys, open));
        }
    }
    for (const auto& [local, key] : sheets) {
        BookResource& resource = resources[local];
        // Sheet keys share the map under a "text/css" prefix, and the first sheet with a given key
        // wins, as with pictures.
        auto [found, bNew] = stored.emplace("text/css\n" + key, resource.strBookPath);
        if (!bNew) {
            resource.strBookPath = found->second;
            resource.bStored = false;
        }
    }
}

} // namespace book
