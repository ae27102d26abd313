/*
 * One agent per folder: acquire takes the named lock, then opens an endpoint whose handler answers
 * show requests through onShowRequested, and askFirstToShow finds that endpoint by name and posts
 * it the request.
 */
#include "agent/window/singleinstance.h"

#include "common/ipc/messages.h"
#include "platform/ipc/endpoint.h"

namespace zep::agent::window {

SingleInstance::SingleInstance(std::filesystem::path folder) : folder_(std::move(folder)) {}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::acquire() {
    // The lock is created once and kept, so a later acquire only tries it again.
    if (!lock_) {
        lock_ = platform::ipc::NamedLock::plain(ipc::kAgentName, folder_);
    }
    if (!lock_->tryAcquire()) {
        return false;
    }
    // After a later successful try, the endpoint already registered is kept, so the name is not
    // registered twice.
    if (endpoint_) {
        return true;
    }
    endpoint_ = std::make_unique<platform::ipc::Endpoint>(folder_);
    endpoint_->setHandler([this](const platform::ipc::Message& message) -> std::int64_t {
        // Any other message gets 0; a show request gets 1, even when onShowRequested is empty.
        if (message.msg != ipc::kAgentShowRequest) {
            return 0;
        }
        if (onShowRequested) {
            onShowRequested();
        }
        return 1;
    });
    endpoint_->registerName(ipc::kAgentName);
    return true;
}

bool SingleInstance::askFirstToShow() const {
    const platform::ipc::EndpointId first = platform::ipc::findByName(ipc::kAgentName, folder_);
    // An id of 0 counts as no agent to ask.
    if (first == 0) {
        return false;
    }
    platform::ipc::Message request;
    request.msg = ipc::kAgentShowRequest;
    return platform::ipc::post(first, request, folder_);
}

}  // namespace zep::agent::window
