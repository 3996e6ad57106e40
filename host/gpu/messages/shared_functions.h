#pragma once

#include "host/gpu/executor/message.h"
#include "host/gpu/messages/environment.h"

namespace Host::Gpu {

// Answers a thread's messages from its environment.
class CSharedFunctions final : public ISharedFunctions {
public:
    explicit CSharedFunctions(const SEnvironment& environment) : m_Environment(environment) {}

    void Receive(SMessage& message) override;

private:
    SEnvironment m_Environment;
};

} // namespace Host::Gpu
