#pragma once

#include <string>
#include <vector>

// Reads the signalling vocabulary header the way a reviewer would: every
// `inline constexpr char Name[] = "word";` line with the namespace it sits in.
struct VocabularyWord
{
    std::string group; // "Subject", "Key" or "Value"
    std::string name;
    std::string word;
};

std::vector<VocabularyWord> readVocabulary(const std::string& headerPath);

// The string literals of C++ source text, without comments, character
// literals or #include paths; escapes are kept as written.
struct SourceLiteral
{
    std::string text;
    int line;
};
std::vector<SourceLiteral> stringLiterals(const std::string& source);
