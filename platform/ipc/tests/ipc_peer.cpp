// A process with one endpoint, for the endpoint tests across processes.
//   platform_ipc_peer FOLDER NAME
// Opens an endpoint in FOLDER, registers NAME, prints its id in decimal and serves:
//   msg 1: answers wParam + lParam + payload size
//   msg 2: posts msg 3 with the same payload back to the sender; answers 0
//   msg 9: ends the process

#include <QCoreApplication>
#include <cstdio>

#include "platform/ipc/endpoint.h"

using zep::platform::ipc::Endpoint;
using zep::platform::ipc::Message;

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: platform_ipc_peer FOLDER NAME\n");
        return 2;
    }
    QCoreApplication app(argc, argv);
    Endpoint endpoint{std::filesystem::path(argv[1])};
    if (!endpoint.isOpen() || !endpoint.registerName(argv[2])) {
        return 1;
    }
    endpoint.setHandler([&endpoint](const Message& message) -> std::int64_t {
        switch (message.msg) {
            case 1:
                return message.wParam + message.lParam +
                       static_cast<std::int64_t>(message.payload.size());
            case 2: {
                Message reply;
                reply.msg = 3;
                reply.payload = message.payload;
                endpoint.post(message.from, reply);
                return 0;
            }
            case 9:
                QCoreApplication::quit();
                return 0;
            default:
                return -1;
        }
    });
    std::printf("%u\n", endpoint.id());
    std::fflush(stdout);
    return QCoreApplication::exec();
}
