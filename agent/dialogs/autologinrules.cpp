/*
 * Turns the gateway's auto-login form description, an INI-like text, into a list of fields, and
 * builds the text of the answers. Tabs are removed and the text split into lines; the FORM_ID keys
 * set how many sections are read, and each section read becomes one field whatever keys it has.
 * Values are decoded from the gateway's code page, and a CONTEXTLIST holds scrambled Base64
 * choices. The fields are stably sorted by ORDERINDEX before use, and the answers pair each
 * field's raw rect with its send command.
 */
#include "agent/dialogs/autologinrules.h"

#include <algorithm>

#include "common/codepage/codepage.h"
#include "common/encoding/fields.h"
#include "common/ini/ini.h"
#include "common/text/text.h"

namespace zep::agent::dialogs {

namespace {

// Views into text, so the text must outlive them. "a\r\nb\n" gives "a" and "b": a final line break
// adds no empty line, but "a\n\nb" keeps the empty one.
std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        lines.push_back(line);
    }
    return lines;
}

std::string_view trimmed(std::string_view s) {
    return text::trimmed(s);
}

// The key of a "KEY=value" line, or empty for any other line.
std::string_view keyOf(std::string_view line) {
    // A line starting with '=' gets an empty key and is skipped like any line without one.
    const size_t eq = line.find('=');
    return eq == std::string_view::npos ? std::string_view() : trimmed(line.substr(0, eq));
}

std::string_view valueOf(std::string_view line) {
    // Callers only pass lines that have a key; the value is all after the first '=', so "A=b=c"
    // gives "b=c".
    return trimmed(line.substr(line.find('=') + 1));
}

bool isSectionHeader(std::string_view line) {
    line = trimmed(line);
    // "[]" counts as a header with an empty name.
    return line.size() >= 2 && line.front() == '[' && line.back() == ']';
}

// UTF-8 text of a value in the gateway's code page, at most kMaxAutoLoginText characters.
std::string textOf(std::string_view bytes, int codePage) {
    std::string utf8 = codepage::decode(bytes, codePage);
    size_t characters = 0;
    // Counts the bytes that start a UTF-8 character; at the first one past the limit the text is
    // cut before it, so no sequence is split. With a limit of 3, "abcd" becomes "abc".
    for (size_t i = 0; i < utf8.size(); ++i) {
        if ((static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80 &&
            ++characters > kMaxAutoLoginText) {
            utf8.resize(i);
            break;
        }
    }
    return utf8;
}

int integerOf(std::string_view value) {
    // A value that does not parse becomes -1.
    return ini::parseInt(value).value_or(-1);
}

}  // namespace

AutoLoginInput autoLoginInput(int formType) {
    switch (formType) {
        case 0:
            return AutoLoginInput::Caption;
        case 2:
            return AutoLoginInput::ComboBox;
        case 3:
            return AutoLoginInput::CheckBox;
        case 4:
            return AutoLoginInput::Radio;
        case 5:
            return AutoLoginInput::None;
        case 6:
            return AutoLoginInput::Password;
        case 7:
            return AutoLoginInput::Date;
        case 8:
            return AutoLoginInput::Time;
        default:
            // Every other number, 1 included, is an edit box.
            return AutoLoginInput::Edit;
    }
}

bool hasCaptionLabel(AutoLoginInput input) {
    // These four inputs show no label of their own beside the field.
    return input != AutoLoginInput::Caption && input != AutoLoginInput::CheckBox &&
           input != AutoLoginInput::Radio && input != AutoLoginInput::None;
}

std::vector<AutoLoginField> parseAutoLoginForm(std::string_view description, int codePage,
                                               const encoding::ScrambleParams& scramble) {
    std::string source(description);
    // Tabs go everywhere, inside values too; source owns the text that the lines view.
    std::erase(source, '\t');
    const std::vector<std::string_view> lines = splitLines(source);

    size_t count = 0;
    for (std::string_view line : lines) {
        // FORM_ID keys are counted over the whole text, not per section.
        if (!isSectionHeader(line) && text::equalsNoCase(keyOf(line), "FORM_ID")) {
            ++count;
        }
    }
    count = std::min(count, kMaxAutoLoginFields);

    std::vector<AutoLoginField> fields;
    size_t i = 0;
    // Lines before the first header are skipped; reading stops once count fields are made, even if
    // later sections have FORM_ID.
    while (i < lines.size() && fields.size() < count) {
        if (!isSectionHeader(lines[i])) {
            ++i;
            continue;
        }
        const std::string_view header = trimmed(lines[i]);
        const std::string_view name = header.substr(1, header.size() - 2);
        size_t end = i + 1;
        while (end < lines.size() && !isSectionHeader(lines[end])) {
            ++end;
        }
        // A name with brackets inside, as in "[[a]]", gives no field.
        if (name.find_first_of("[]") != std::string_view::npos) {
            i = end;
            continue;
        }
        AutoLoginField field;
        for (size_t k = i + 1; k < end; ++k) {
            const std::string_view key = keyOf(lines[k]);
            if (key.empty()) {
                continue;
            }
            // The list ends the reading of the section, so keys after it are taken as list text,
            // not as keys.
            if (text::equalsNoCase(key, "CONTEXTLIST")) {
                // The list runs to the end of the section, its line breaks removed.
                std::string encoded(valueOf(lines[k]));
                for (size_t rest = k + 1; rest < end; ++rest) {
                    // Each following line is trimmed and appended with no separator between them.
                    encoded += trimmed(lines[rest]);
                }
                const std::string choices =
                    codepage::decode(encoding::DecodeScrambledBase64(encoded, scramble), codePage);
                // Each decoded line becomes one choice, empty lines included.
                for (std::string_view choice : splitLines(choices)) {
                    field.choices.emplace_back(choice);
                }
                break;
            }
            const std::string_view value = valueOf(lines[k]);
            if (text::equalsNoCase(key, "FORM_RECT")) {
                // Two bytes a character at most in the gateway's code pages.
                field.rect = value.substr(0, kMaxAutoLoginText * 2);
                field.rectText = textOf(value, codePage);
            } else if (text::equalsNoCase(key, "FORM_NAME")) {
                field.name = textOf(value, codePage);
            } else if (text::equalsNoCase(key, "FORM_TYPE")) {
                field.type = integerOf(value);
            } else if (text::equalsNoCase(key, "ORDERINDEX")) {
                field.orderIndex = integerOf(value);
            } else if (text::equalsNoCase(key, "SEND_COM")) {
                field.sendCom = value;
            }
        }
        fields.push_back(std::move(field));
        i = end;
    }
    // Stable, so fields with equal ORDERINDEX keep the order of their sections.
    std::stable_sort(fields.begin(), fields.end(),
                     [](const AutoLoginField& a, const AutoLoginField& b) {
                         return a.orderIndex < b.orderIndex;
                     });
    return fields;
}

std::string autoLoginCaption(const std::vector<AutoLoginField>& fields) {
    std::string caption;
    for (const AutoLoginField& field : fields) {
        // The last Caption field wins; with none the caption is empty.
        if (autoLoginInput(field.type) == AutoLoginInput::Caption) {
            caption = field.name;
        }
    }
    return caption;
}

std::string encodeAutoLoginAnswer(std::string_view answer, int codePage,
                                  const encoding::ScrambleParams& scramble) {
    // The answer goes to the gateway's code page first, then into scrambled Base64, the reverse of
    // how CONTEXTLIST is read.
    return encoding::EncodeScrambledBase64(codepage::encode(answer, codePage), scramble);
}

std::string autoLoginAnswersText(const std::vector<AutoLoginField>& fields) {
    std::string answers;
    for (const AutoLoginField& field : fields) {
        // One "rect=sendCom" line per field, in sorted order and with the raw rect bytes; no
        // fields give an empty string.
        answers += field.rect;
        answers += '=';
        answers += field.sendCom;
        answers += '\n';
    }
    return answers;
}

}  // namespace zep::agent::dialogs
