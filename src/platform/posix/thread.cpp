#include "platform/thread.h"

#include <algorithm>
#include <pthread.h>
#include <sched.h>
#include <utility>

namespace OS {

uint32_t CThread::Start(Entry entry, void* argument, size_t stackSize)
{
    Join();
    m_Entry = entry;
    m_Argument = argument;
    const auto run = [](void* self) -> void* {
        const auto& thread = *static_cast<CThread*>(self);
        thread.m_Entry(thread.m_Argument);
        return nullptr;
    };

    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    size_t defaultSize = 0;
    pthread_attr_getstacksize(&attributes, &defaultSize);
    pthread_attr_setstacksize(&attributes, std::max(stackSize, defaultSize));
    pthread_t thread{};
    const int error = pthread_create(&thread, &attributes, run, this);
    pthread_attr_destroy(&attributes);
    m_Handle = error ? 0 : thread;
    return static_cast<uint32_t>(error);
}

void CThread::Join()
{
    if (m_Handle) {
        pthread_join(std::exchange(m_Handle, 0), nullptr);
    }
}

void YieldThread()
{
    sched_yield();
}

void PinCurrentThread(uint32_t processor)
{
    cpu_set_t processors;
    CPU_ZERO(&processors);
    CPU_SET(processor, &processors);
    sched_setaffinity(0, sizeof(processors), &processors);
}

} // namespace OS
