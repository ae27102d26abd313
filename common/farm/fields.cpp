/*
 * Cuts farm record texts to their byte widths in a code page shared by the whole process.
 * setFieldCodePage stores that code page in an atomic and fieldCodePage reads it. The cutText
 * overloads and both cutToWidths functions cut through codepage::cutToWidth. cutToWidths(TFarm&)
 * applies the width of each text field in the width namespace and calls the proxy overload for the
 * proxy block; integer fields and PIN are left as they are.
 */
#include "common/farm/fields.h"

#include <atomic>

#include "common/codepage/codepage.h"

namespace zep::farm {

namespace {

// Atomic, so one thread can set the code page while another reads it without a data race on the
// int.
std::atomic<int> gFieldCodePage{codepage::kWestern};

void cut(std::string& field, size_t width, int codePage) {
    field = codepage::cutToWidth(field, width, codePage);
}

}  // namespace

void setFieldCodePage(int codePage) {
    gFieldCodePage.store(codePage);
}

int fieldCodePage() {
    return gFieldCodePage.load();
}

std::string cutText(std::string_view utf8, size_t width, int codePage) {
    return codepage::cutToWidth(utf8, width, codePage);
}

std::string cutText(std::string_view utf8, size_t width) {
    return cutText(utf8, width, fieldCodePage());
}

void cutToWidths(TProxySettings& proxy) {
    // The code page is read once here, so the TFarm fields below are all cut with the same one.
    const int cp = fieldCodePage();
    cut(proxy.ProxyServer, width::ProxyServer, cp);
    cut(proxy.ProxyUser, width::ProxyUser, cp);
    cut(proxy.ProxyPwd, width::ProxyPwd, cp);
}

void cutToWidths(TFarm& farm) {
    const int cp = fieldCodePage();
    cut(farm.FarmName, width::FarmName, cp);
    // The proxy block is cut by its own overload, which reads the code page again.
    cutToWidths(farm.Proxy);
    cut(farm.Farmprotocol, width::Farmprotocol, cp);
    cut(farm.FarmHost, width::FarmHost, cp);
    cut(farm.UserName, width::UserName, cp);
    cut(farm.PassWord, width::PassWord, cp);
    cut(farm.Auth_Flag, width::Auth_Flag, cp);
    cut(farm.DefaultAppID, width::DefaultAppID, cp);
    cut(farm.ClientDrvType, width::ClientDrvType, cp);
    cut(farm.SessionTTL, width::SessionTTL, cp);
    cut(farm.CRC, width::CRC, cp);
    cut(farm.ClientLogoURL, width::ClientLogoURL, cp);
    cut(farm.Policy, width::Policy, cp);
}

}  // namespace zep::farm
