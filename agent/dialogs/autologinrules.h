#pragma once
// The auto-login setup of one application: the form description the gateway sends
// ("getautologin"), read into fields, and the answers text posted back
// ("PostAutoLogin"). The description is INI-like, one section per field; answers and
// the choices of a drop-down field travel scrambled and Base64-encoded like the
// launch profile's fields. Plain functions: the dialog builds its inputs from them.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>
#include "common/encoding/scrambler.h"

namespace zep::agent::dialogs {

// FORM_TYPE: what the dialog builds for a field.
enum class AutoLoginInput {
    None,      // 5: nothing
    Caption,   // 0: FORM_NAME becomes the dialog's header caption
    ComboBox,  // 2: drop-down list of the CONTEXTLIST lines
    CheckBox,  // 3
    Radio,     // 4
    Password,  // 6: an edit showing "*"
    Date,      // 7: a date picker set to today
    Time,      // 8: a time edit set to now
    Edit,      // any other value
};
AutoLoginInput autoLoginInput(int formType);
// Whether the field has a caption label beside its input (every kind but 0, 3, 4, 5).
bool hasCaptionLabel(AutoLoginInput input);

struct AutoLoginField {
    std::string rect;      // FORM_RECT: the field's key in the answers, as the gateway sent it
    std::string rectText;  // the same in UTF-8, the input's tag
    std::string name;      // FORM_NAME in UTF-8
    int type = -1;
    int orderIndex = -1;
    std::string sendCom;               // SEND_COM as sent (encoded); replaced by the user's answer
    std::vector<std::string> choices;  // CONTEXTLIST decoded, UTF-8 lines
};

// A description holds at most this many fields; the rest are not read (each field
// becomes a control of the dialog).
inline constexpr std::size_t kMaxAutoLoginFields = 200;
// Texts of the description hold at most this many characters.
inline constexpr std::size_t kMaxAutoLoginText = 255;

// The fields in display order (ORDERINDEX ascending, equal indexes in their order).
// The number of fields is the number of FORM_ID keys; that many sections are read.
// Texts are in the gateway's code page; tabs are removed before anything is read and
// sections whose names hold "[" or "]" are skipped.
std::vector<AutoLoginField> parseAutoLoginForm(std::string_view description, int codePage,
                                               const encoding::ScrambleParams& scramble);

// The header caption the fields set (the FORM_NAME of the last field of kind 0), or empty.
std::string autoLoginCaption(const std::vector<AutoLoginField>& fields);

// A typed answer (UTF-8) in the form SEND_COM carries: the code page's bytes, scrambled,
// then Base64.
std::string encodeAutoLoginAnswer(std::string_view answer, int codePage,
                                  const encoding::ScrambleParams& scramble);

// FORM_RECT "=" SEND_COM and a line feed for every field, in display order.
std::string autoLoginAnswersText(const std::vector<AutoLoginField>& fields);

// Fixed text forms of date and time answers: the gateway reads them, so they do not
// follow the desktop's locale.
inline constexpr const char* kAutoLoginDateFormat = "yyyy-MM-dd";
inline constexpr const char* kAutoLoginTimeFormat = "HH:mm:ss";

}  // namespace zep::agent::dialogs
