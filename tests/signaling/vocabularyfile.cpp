/*
 * Pulls string constants out of C++ source with two independent scanners instead of a full parser.
 * One matches a header line by line against three regular expressions and carries the current
 * namespace name from line to line. The other walks the text with a single index and, at each
 * construct it recognises, moves that index to the construct's last character so that the loop's
 * own increment continues behind it. Line numbers stay right because each branch that jumps over
 * newlines accounts for them itself.
 */
#include "vocabularyfile.h"

#include <cctype>
#include <fstream>
#include <regex>

std::vector<VocabularyWord> readVocabulary(const std::string& headerPath)
{
    std::ifstream in(headerPath);
    const std::regex open(R"(^namespace (\w+) \{)");
    const std::regex close(R"(^\} // namespace (\w+))");
    // The delimiter re is needed because the pattern itself contains )" and would end a plain raw
    // string early. Values with a backslash do not match and are left out.
    const std::regex word(R"re(^inline constexpr char (\w+)\[\] = "([^"\\]*)";)re");
    std::vector<VocabularyWord> words;
    std::string group;
    std::string line;
    std::smatch m;
    while (std::getline(in, line)) {
        if (std::regex_search(line, m, open))
            group = m[1];
        else if (std::regex_search(line, m, close))
            group.clear();
        else if (std::regex_search(line, m, word))
            words.push_back({group, m[1], m[2]});
    }
    return words;
}

std::vector<SourceLiteral> stringLiterals(const std::string& s)
{
    std::vector<SourceLiteral> out;
    int line = 1;
    bool lineStart = true;
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '\n') {
            ++line;
            lineStart = true;
            continue;
        }
        if (lineStart && c == '#') {
            // Preprocessor line: #include paths are not literals of the code.
            const size_t end = s.find('\n', i);
            const std::string directive = s.substr(i, end == std::string::npos ? std::string::npos : end - i);
            if (directive.find("include") != std::string::npos) {
                // Stops one short of the newline, so that the next step reads it, counts the line
                // and sets lineStart again.
                i = (end == std::string::npos ? s.size() : end) - 1;
                continue;
            }
        }
        if (c != ' ' && c != '\t')
            lineStart = false;
        if (c == '/' && i + 1 < s.size() && s[i + 1] == '/') {
            const size_t end = s.find('\n', i);
            i = (end == std::string::npos ? s.size() : end) - 1;
        } else if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
            const size_t end = s.find("*/", i + 2);
            for (size_t j = i; j < (end == std::string::npos ? s.size() : end); ++j)
                line += s[j] == '\n';
            i = end == std::string::npos ? s.size() : end + 1;
        } else if (c == '\'') {
            // Character literal, or a digit separator (1'000), which has no closing quote on the line.
            size_t j = i + 1;
            // A backslash skips two characters, so '\'' does not end at its middle quote.
            while (j < s.size() && s[j] != '\'' && s[j] != '\n')
                j += s[j] == '\\' ? 2 : 1;
            if (j < s.size() && s[j] == '\'')
                i = j;
        } else if (c == 'R' && i + 1 < s.size() && s[i + 1] == '"'
                   && (i == 0 || !(std::isalnum(static_cast<unsigned char>(s[i - 1])) || s[i - 1] == '_'))) {
            const size_t paren = s.find('(', i + 2);
            const std::string delim = ")" + s.substr(i + 2, paren - i - 2) + "\"";
            const size_t end = s.find(delim, paren);
            // Stored before the newlines inside are counted, so a literal spanning lines carries
            // the line it opens on.
            out.push_back({s.substr(paren + 1, end - paren - 1), line});
            for (size_t j = i; j < end; ++j)
                line += s[j] == '\n';
            i = end + delim.size() - 1;
        } else if (c == '"') {
            std::string text;
            size_t j = i + 1;
            while (j < s.size() && s[j] != '"' && s[j] != '\n') {
                // Copies the backslash and then the character behind it, so an escaped quote does
                // not end the literal.
                if (s[j] == '\\' && j + 1 < s.size())
                    text += s[j++];
                text += s[j++];
            }
            out.push_back({text, line});
            i = j;
        }
    }
    return out;
}
