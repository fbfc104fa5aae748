// SPDX-License-Identifier: MIT
#include "download/json_fields.h"

#include <QJsonValue>
#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

/// Members beyond this are left to QJsonDocument, so that finding a repeated key stays cheap.
constexpr std::size_t kMostPlainMembers = 64;
/// Room made at once for the members of a download list's row.
constexpr std::size_t kUsualMembers = 24;
/// Integers of up to this many digits are exact in a double's text and in a long long.
constexpr std::size_t kMostPlainDigits = 15;

// A one-pass reader for flat JSON objects whose values are strings, booleans or short integers.
// Each method reads at m_at and moves it past what it took; a false result ends the whole parse,
// so m_at and the output need not be restored after a failure.
class Reader {
public:
    // Only a view is kept: the text must outlive the reader. The fields it returns hold copies.
    explicit Reader(std::string_view text) : m_text(text) {}

    // Reads one object that must fill the whole text, but for white space around it. It gives all
    // members or nothing, never a partial list.
    std::optional<JsonFields> Object()
    {
        JsonFields fields;
        fields.members.reserve(kUsualMembers);
        SkipSpace();
        if (!Take('{')) {
            return std::nullopt;
        }
        SkipSpace();
        if (!Take('}')) {
            // After a comma the loop requires another key, so {"a":1,} is refused.
            for (;;) {
                std::pair<std::string, JsonField> member;
                SkipSpace();
                if (!String(member.first)) {
                    return std::nullopt;
                }
                SkipSpace();
                if (!Take(':')) {
                    return std::nullopt;
                }
                SkipSpace();
                // The value is read before the limit and the repeated key are tested. The 65th
                // member is refused, and Find compares the new key with each one kept so far, a
                // cost that the limit bounds.
                if (!Value(member.second) || fields.members.size() == kMostPlainMembers ||
                    fields.Find(member.first) != nullptr) {
                    return std::nullopt;
                }
                fields.members.push_back(std::move(member));
                SkipSpace();
                if (Take('}')) {
                    break;
                }
                if (!Take(',')) {
                    return std::nullopt;
                }
            }
        }
        SkipSpace();
        // Anything left after the closing brace, even a second object, refuses the text.
        if (m_at != m_text.size()) {
            return std::nullopt;
        }
        return fields;
    }

private:
    // Moves on only when the character matches, so callers can try one alternative after another.
    bool Take(char c)
    {
        if (m_at < m_text.size() && m_text[m_at] == c) {
            ++m_at;
            return true;
        }
        return false;
    }

    // A text that ends too early gives a shorter substr, which is unequal to the word.
    bool TakeWord(std::string_view word)
    {
        if (m_text.substr(m_at, word.size()) == word) {
            m_at += word.size();
            return true;
        }
        return false;
    }

    void SkipSpace()
    {
        while (m_at < m_text.size() && (m_text[m_at] == ' ' || m_text[m_at] == '\t' ||
                                        m_text[m_at] == '\n' || m_text[m_at] == '\r')) {
            ++m_at;
        }
    }

    // Tries a string, then the two words, then an integer. Null, arrays and nested objects fall
    // through to Integer, which finds no digit and fails, and so refuse the whole object.
    bool Value(JsonField& field)
    {
        if (m_at >= m_text.size()) {
            return false;
        }
        const char c = m_text[m_at];
        if (c == '"') {
            field.kind = JsonField::Kind::String;
            return String(field.text);
        }
        if (TakeWord("true") || TakeWord("false")) {
            field.kind = JsonField::Kind::Bool;
            // TakeWord has already moved m_at, so the first character saved in c tells true from
            // false.
            field.flag = c == 't';
            return true;
        }
        return Integer(field);
    }

    bool Integer(JsonField& field)
    {
        const bool negative = Take('-');
        const std::size_t start = m_at;
        long long value = 0;
        while (m_at < m_text.size() && m_text[m_at] >= '0' && m_text[m_at] <= '9') {
            value = value * 10 + (m_text[m_at] - '0');
            // The sixteenth digit ends the parse, long before value could overflow.
            if (++m_at - start > kMostPlainDigits) {
                return false;
            }
        }
        const std::size_t digits = m_at - start;
        // JSON allows no leading zero: "0" passes, "007" does not.
        if (digits == 0 || (digits > 1 && m_text[start] == '0')) {
            return false;
        }
        // Fractions and exponents are refused, not cut to their whole part. Any other character
        // after the digits is left for Object, which accepts only white space, a comma or the
        // closing brace there.
        if (m_at < m_text.size() &&
            (m_text[m_at] == '.' || m_text[m_at] == 'e' || m_text[m_at] == 'E')) {
            return false;
        }
        if (negative && value == 0) {
            return false;  // "-0" is a double's own case
        }
        field.kind = JsonField::Kind::Number;
        field.number = static_cast<double>(negative ? -value : value);
        return true;
    }

    static int HexDigit(char c)
    {
        if (c >= '0' && c <= '9') {
            return c - '0';
        }
        if (c >= 'a' && c <= 'f') {
            return c - 'a' + 10;
        }
        if (c >= 'A' && c <= 'F') {
            return c - 'A' + 10;
        }
        return -1;
    }

    // Three bytes are enough, as four hex digits reach no further than U+FFFF, and Escape keeps
    // surrogates out. U+00E9 takes the second branch: 0xE9 >> 6 is 3, giving C3, and the low six
    // bits, 0x29, give A9.
    static void AppendUtf8(std::string& out, std::uint32_t code)
    {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    /// One whole UTF-8 character of two to four bytes, as UTF-8 allows it (no overlong form,
    /// no surrogate, nothing beyond U+10FFFF).
    bool MultiByte(std::string& out)
    {
        // Gives 0 past the end, which is no valid lead or continuation byte, so a character cut
        // off by the end of the text fails the checks below without a length test of its own.
        const auto byte = [this](std::size_t i) {
            return m_at + i < m_text.size() ? static_cast<unsigned char>(m_text[m_at + i]) : 0U;
        };
        const unsigned lead = byte(0);
        std::size_t length = 0;
        // These bounds are for the second byte alone, the one place where the narrower ranges
        // apply; later bytes are always 80 to BF.
        unsigned low = 0x80;
        unsigned high = 0xBF;
        // C0 and C1 could only begin overlong forms, and 80 to BF are continuation bytes, so none
        // of them may lead.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            // After E0, a second byte below A0 would be an overlong form; after ED, one above 9F
            // would be a surrogate.
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            // After F0, a second byte below 90 would be overlong; after F4, one above 8F would
            // pass U+10FFFF.
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        } else {
            return false;
        }
        if (byte(1) < low || byte(1) > high) {
            return false;
        }
        for (std::size_t i = 2; i < length; ++i) {
            if (byte(i) < 0x80 || byte(i) > 0xBF) {
                return false;
            }
        }
        out.append(m_text.substr(m_at, length));
        m_at += length;
        return true;
    }

    // Called with m_at just past the backslash; adds the character that the escape stands for.
    bool Escape(std::string& out)
    {
        if (m_at >= m_text.size()) {
            return false;
        }
        const char c = m_text[m_at++];
        switch (c) {
            case '"':
            case '\\':
            case '/':
                out += c;
                return true;
            case 'b':
                out += '\b';
                return true;
            case 'f':
                out += '\f';
                return true;
            case 'n':
                out += '\n';
                return true;
            case 'r':
                out += '\r';
                return true;
            case 't':
                out += '\t';
                return true;
            case 'u':
                break;
            default:
                return false;
        }
        std::uint32_t code = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = m_at < m_text.size() ? HexDigit(m_text[m_at]) : -1;
            if (digit < 0) {
                return false;
            }
            code = code * 16 + static_cast<std::uint32_t>(digit);
            ++m_at;
        }
        if (code >= 0xD800 && code <= 0xDFFF) {
            return false;  // a pair, or half of one: QJsonDocument's to judge
        }
        AppendUtf8(out, code);
        return true;
    }

    // Appends to out without clearing it, so callers pass an empty string. On failure out may hold
    // the part read so far.
    bool String(std::string& out)
    {
        if (!Take('"')) {
            return false;
        }
        for (;;) {
            // the plain run up to the next quote, escape or other byte is taken at once
            const std::size_t run = m_at;
            while (m_at < m_text.size()) {
                const auto c = static_cast<unsigned char>(m_text[m_at]);
                if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) {
                    break;
                }
                ++m_at;
            }
            out.append(m_text.substr(run, m_at - run));
            // The text ended before the closing quote.
            if (m_at >= m_text.size()) {
                return false;
            }
            const auto c = static_cast<unsigned char>(m_text[m_at]);
            if (c == '"') {
                ++m_at;
                return true;
            }
            if (c == '\\') {
                ++m_at;
                if (!Escape(out)) {
                    return false;
                }
            } else if (c < 0x20 || !MultiByte(out)) {
                // Raw control characters must be escaped in JSON, and malformed UTF-8 is not
                // repaired here.
                return false;
            }
        }
    }

    std::string_view m_text;
    std::size_t m_at = 0;
};

}  // namespace

// Cuts toward zero (2.9 gives 2) and limits the value to plus or minus 2^62. That bound is exact
// as a double and lies inside long long, whose own maximum is not exact as a double; a cast from
// beyond the range would be undefined.
long long WholeNumber(double value)
{
    constexpr double kLargest = static_cast<double>(std::int64_t{1} << 62);
    // NaN compares false with both bounds and would come through clamp unchanged, so it is handled
    // first.
    if (std::isnan(value)) {
        return 0;
    }
    return static_cast<long long>(std::clamp(value, -kLargest, kLargest));
}

// Searches from the front and gives the first match. The pointer is into members, so it lasts only
// until that vector changes.
const JsonField* JsonFields::Find(std::string_view key) const
{
    const auto found = std::find_if(members.begin(), members.end(),
                                    [key](const auto& member) { return member.first == key; });
    return found == members.end() ? nullptr : &found->second;
}

// An absent key, a value of another kind and an empty string all give the same empty result.
std::string JsonFields::Text(std::string_view key) const
{
    const JsonField* field = Find(key);
    return field != nullptr && field->kind == JsonField::Kind::String ? field->text : std::string();
}

// Like Text, but moves the string out instead of copying it. The member stays in the list with its
// text no longer to be relied on, so take each key once, after any other reading of it.
std::string JsonFields::Take(std::string_view key)
{
    const auto found = std::find_if(members.begin(), members.end(),
                                    [key](const auto& member) { return member.first == key; });
    return found != members.end() && found->second.kind == JsonField::Kind::String
               ? std::move(found->second.text)
               : std::string();
}

// The fallback also stands in for a member of another kind: the string "5" is not converted.
double JsonFields::Number(std::string_view key, double fallback) const
{
    const JsonField* field = Find(key);
    return field != nullptr && field->kind == JsonField::Kind::Number ? field->number : fallback;
}

// Only a JSON true gives true; the number 1 or the string "true" does not.
bool JsonFields::Flag(std::string_view key) const
{
    const JsonField* field = Find(key);
    return field != nullptr && field->kind == JsonField::Kind::Bool && field->flag;
}

// Nothing here does not mean invalid JSON: {"a":1.5} is valid, yet outside what Reader takes.
std::optional<JsonFields> PlainObjectFields(std::string_view text)
{
    return Reader(text).Object();
}

// Takes over a parsed object without Reader's limits on member count and number form. Null, array
// and object values still get a member under their key, but its field keeps its defaults, as no
// branch below sets it.
JsonFields FieldsOf(const QJsonObject& object)
{
    JsonFields fields;
    for (auto member = object.begin(); member != object.end(); ++member) {
        JsonField field;
        const QJsonValue value = member.value();
        if (value.isString()) {
            field.kind = JsonField::Kind::String;
            field.text = value.toString().toStdString();
        } else if (value.isDouble()) {
            field.kind = JsonField::Kind::Number;
            field.number = value.toDouble();
        } else if (value.isBool()) {
            field.kind = JsonField::Kind::Bool;
            field.flag = value.toBool();
        }
        fields.members.emplace_back(member.key().toStdString(), std::move(field));
    }
    return fields;
}
