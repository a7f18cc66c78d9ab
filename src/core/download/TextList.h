#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// A list of texts kept end to end in one buffer: a job's thousands of addresses and page names without a
// heap block and a string header for each.
class CTextList
{
public:
    CTextList() = default;
    explicit CTextList(const std::vector<std::string>& texts);

    void Reserve(std::size_t nTexts, std::size_t nBytes);
    void Add(std::string_view text);
    std::size_t size() const { return m_ends.size(); }
    bool empty() const { return m_ends.empty(); }
    std::string_view operator[](std::size_t i) const;
    std::vector<std::string> ToVector() const;

private:
    std::string m_text;
    std::vector<std::size_t> m_ends; // where each text ends in m_text
};
