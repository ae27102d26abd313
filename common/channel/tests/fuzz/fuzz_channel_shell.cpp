// Shell-event texts come from the other end of the session; every decoder of them must
// take any bytes without reading outside them, and what decodes must encode back to
// the same record.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/bytes/record.h"
#include "common/channel/families.h"
#include "common/channel/message.h"
#include "common/channel/shell.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zep::channel;
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    (void)familyOfMessage(kChannelCSML, input);
    const std::string record = DecodeMessage(input);
    for (const std::string_view bytes : {input, std::string_view(record)}) {
        if (const auto server = DecodeShellServerMsg(bytes)) {
            // A field without its NUL reads as 256 bytes of text; written back it keeps
            // 255 of them and its terminator.
            const auto again = DecodeShellServerMsg(EncodeShellServerMsg(*server));
            if (!again || again->Text != server->Text.substr(0, kShellTextField - 1) ||
                again->EventId != server->EventId || again->Param2 != server->Param2) {
                std::abort();
            }
        }
        if (const auto client = DecodeShellClientMsg(bytes)) {
            const auto again = DecodeShellClientMsg(EncodeShellClientMsg(*client));
            if (!again || again->Text2 != client->Text2.substr(0, kShellTextField - 1) ||
                again->Param1 != client->Param1) {
                std::abort();
            }
        }
        zep::bytes::RecordReader reader(bytes);
        while (reader.ok() && reader.remaining() > 0) {
            (void)reader.text(reader.u8());
        }
    }
    (void)ParseShellServerText(input);
    (void)ParseShellClientText(input);
    return 0;
}
