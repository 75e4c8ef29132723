#include "ExcludeRules.h"

namespace {

// One "[...]" class at pattern[p] (just after "["): sets `end` to the index after "]" and
// returns whether `c` is in it. A class that is never closed matches nothing.
bool classMatches(std::string_view pat, std::size_t p, unsigned char c, std::size_t& end) {
    bool negate = false;
    if (p < pat.size() && (pat[p] == '!' || pat[p] == '^')) {
        negate = true;
        ++p;
    }
    // A backslash quotes the byte after it, inside a class as outside.
    auto take = [&](std::size_t& i) {
        if (pat[i] == '\\' && i + 1 < pat.size()) ++i;
        return static_cast<unsigned char>(pat[i++]);
    };
    bool hit = false;
    bool first = true;  // a "]" first in the class is a member
    while (p < pat.size() && (first || pat[p] != ']')) {
        first = false;
        const unsigned char lo = take(p);
        unsigned char hi = lo;
        if (p + 1 < pat.size() && pat[p] == '-' && pat[p + 1] != ']') {
            ++p;
            hi = take(p);
        }
        if (lo <= c && c <= hi) hit = true;
    }
    if (p >= pat.size()) {
        end = std::string_view::npos;
        return false;
    }
    end = p + 1;
    return hit != negate;
}

// Only the last single "*" is ever retried with a longer stretch of text: a "*" never crosses
// "/", so the folders before it are settled, and the time stays within length times length
// however many stars a pattern has. "**/" tries each folder boundary in turn.
bool match(std::string_view pat, std::size_t p, std::string_view text, std::size_t t) {
    constexpr std::size_t None = std::string_view::npos;
    std::size_t starP = None, starT = 0;
    for (;;) {
        if (p < pat.size()) {
            const char c = pat[p];
            if (c == '*') {
                const bool atSegmentStart = p == 0 || pat[p - 1] == '/';
                std::size_t q = p;
                while (q < pat.size() && pat[q] == '*') ++q;
                if (q - p >= 2 && atSegmentStart && (q == pat.size() || pat[q] == '/')) {
                    if (q == pat.size()) return true;  // "x/**": everything below
                    // "**/": no folder, or any number of whole folders.
                    for (std::size_t s = t;; ++s) {
                        if ((s == t || text[s - 1] == '/') && match(pat, q + 1, text, s)) return true;
                        if (s == text.size()) break;
                    }
                } else {
                    starP = p = q;
                    starT = t;
                    continue;
                }
            } else if (t < text.size()) {
                bool ok;
                std::size_t next = p + 1;
                if (c == '?') {
                    ok = text[t] != '/';
                } else if (c == '[') {
                    ok = text[t] != '/' && classMatches(pat, p + 1, static_cast<unsigned char>(text[t]), next);
                } else {
                    char want = c;
                    if (c == '\\' && p + 1 < pat.size()) {
                        want = pat[p + 1];
                        next = p + 2;
                    }
                    ok = text[t] == want;
                }
                if (ok) {
                    p = next;
                    ++t;
                    continue;
                }
            }
        } else if (t == text.size()) {
            return true;
        }
        // A mismatch: the last "*" takes one byte more, never a "/".
        if (starP == None || starT >= text.size() || text[starT] == '/') return false;
        p = starP;
        t = ++starT;
    }
}

}  // namespace

bool GlobMatches(std::string_view pattern, std::string_view text) { return match(pattern, 0, text, 0); }

void ExcludeRules::add(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Trailing blanks go unless the last one is quoted.
    while (!line.empty() && line.back() == ' ' && !(line.size() >= 2 && line[line.size() - 2] == '\\'))
        line.remove_suffix(1);
    if (line.empty() || line.front() == '#') return;
    Rule rule;
    if (line.front() == '!') {
        rule.negated = true;
        line.remove_prefix(1);
    }
    if (!line.empty() && line.back() == '/') {
        rule.folderOnly = true;
        while (!line.empty() && line.back() == '/') line.remove_suffix(1);
    }
    if (line.empty()) return;
    rule.anchored = line.find('/') != std::string_view::npos;
    if (line.front() == '/') line.remove_prefix(1);
    rule.glob.assign(line);
    rules_.push_back(std::move(rule));
}

void ExcludeRules::addLines(std::string_view text) {
    while (!text.empty()) {
        const std::size_t nl = text.find('\n');
        add(text.substr(0, nl));
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
}

bool ExcludeRules::excludes(std::string_view path, bool isFolder) const {
    const std::size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    for (auto it = rules_.rbegin(); it != rules_.rend(); ++it) {
        if (it->folderOnly && !isFolder) continue;
        if (GlobMatches(it->glob, it->anchored ? path : name)) return !it->negated;
    }
    return false;
}
