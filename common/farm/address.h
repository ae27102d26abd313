#pragma once
// Farm addresses, the farm key that names a farm's folder, the parser behind the
// farm dialog's address box, and the password composition text the gateway asks for.

#include <cstdint>
#include <string>
#include <string_view>

#include "common/farm/farm.h"

namespace zep::farm {

// Farmprotocol + "://" + FarmHost + ":" + FarmPort, e.g. "http://127.0.0.1:80". The
// entries of the farm list and the auto-farm entry are such addresses.
std::string FarmAddress(const TFarm& farm);
std::string FarmAddress(std::string_view protocol, std::string_view host, int32_t port);

// The name of the farm's folder in the per-user data folder: the address without
// everything up to and including its first "//", with ":" turned into "]" and "/"
// into "_" ("https://a.b:443/x" gives "a.b]443_x").
//
// The address comes from the user or from the gateway and the key becomes a path
// component, so the result is also reduced to a safe folder name: control characters
// and "\" become "_", the first dot of every ".." pair becomes "_", an empty or "."
// key becomes "_", and a key longer than 200 bytes is cut and given a digest of the
// whole so that different long addresses keep different folders. Ordinary addresses
// are not touched by this.
std::string FarmKey(std::string_view address);

struct ParsedFarmAddress {
    int result = -1;  // 0 parsed, -1 not an address with a port or scheme
    std::string protocol;
    std::string host;
    int32_t port = 80;
};

// What the farm dialog makes of the text typed as a farm address. Blanks around the
// text are dropped, and trailing "/" characters are removed while the text is at
// least 8 characters long. The text is split at ":" (empty items dropped):
//  - 2 or 3 items: the protocol is item 1 when the text has "//", else "http"; the
//    host is item 2 without its first two characters when item 2 has "//", else
//    item 1; the port is item 3 with 3 items, 80 with 2 items and "//" in item 2,
//    item 2 with 2 items and no "//" in the text, and 80 whenever that item is not
//    a number. Result 0.
//  - any other count: "http", the whole text, 80. Result -1.
// "http://10.1.1.5:8080" gives http, 10.1.1.5, 8080; "10.1.1.5:81" gives http,
// 10.1.1.5, 81; "http://farm1" gives http, farm1, 80.
ParsedFarmAddress ParseFarmAddress(std::string_view text);

// The password's length in bytes in decimal, then ",y" or ",n" for: has an upper-case
// letter A-Z, a lower-case letter a-z, a digit 0-9, any other byte. "Ab1cd" gives
// "5,y,y,y,n"; the empty password gives "0,n,n,n,n". The gateway checks its password
// rules with it, so the clear password never has to leave the client.
std::string PasswordComposition(std::string_view password);

}  // namespace zep::farm
