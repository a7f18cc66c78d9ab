/*
 * Keeps texts end to end in one string with a vector of end offsets, so text i runs from the
 * previous end, or 0, to its own; Add appends both together.
 */
#include "TextList.h"

CTextList::CTextList(const std::vector<std::string>& texts)
{
    std::size_t nBytes = 0;
    for (const std::string& text : texts) {
        nBytes += text.size();
    }
    Reserve(texts.size(), nBytes);
    for (const std::string& text : texts) {
        Add(text);
    }
}

void CTextList::Reserve(std::size_t nTexts, std::size_t nBytes)
{
    m_text.reserve(nBytes);
    m_ends.reserve(nTexts);
}

void CTextList::Add(std::string_view text)
{
    m_text.append(text);
    m_ends.push_back(m_text.size());
}

std::string_view CTextList::operator[](std::size_t i) const
{
    // Ends 3 and 5 over "abcde" give text 1 from 3, length 2: "de"; i must be below size().
    const std::size_t begin = i == 0 ? 0 : m_ends[i - 1];
    return std::string_view(m_text).substr(begin, m_ends[i] - begin);
}

std::vector<std::string> CTextList::ToVector() const
{
    std::vector<std::string> texts;
    texts.reserve(size());
    for (std::size_t i = 0; i < size(); ++i) {
        texts.emplace_back((*this)[i]);
    }
    return texts;
}
