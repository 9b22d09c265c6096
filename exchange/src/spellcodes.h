#pragma once

// Pinyin initials of many texts at once (SpellCodeOfWords): the letters of all their Chinese
// characters read from the spellcode table in a few statements instead of one per character.

#include <string>
#include <unordered_map>
#include <vector>

namespace qelv::tolvar {

class SpellCodes
{
public:
    // Reads the letters of every Chinese character the texts hold; a character whose statement
    // failed is left to of().
    void read(const std::vector<std::string> &texts);
    // SpellCodeOfWords(text) with the letters read; a character not read is looked up on its own.
    std::string of(const std::string &text) const;

private:
    std::unordered_map<std::string, std::string> m_letters; // character -> letter ("" for none)
};

} // namespace qelv::tolvar
