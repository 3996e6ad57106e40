#include "platform/thread.h"

#include <process.h>
#include <utility>
#include <windows.h>

namespace OS {

uint32_t CThread::Start(Entry entry, void* argument, size_t stackSize)
{
    Join();
    m_Entry = entry;
    m_Argument = argument;
    const auto run = [](void* self) -> unsigned {
        const auto& thread = *static_cast<CThread*>(self);
        thread.m_Entry(thread.m_Argument);
        return 0;
    };
    m_Handle = _beginthreadex(nullptr, static_cast<unsigned>(stackSize), run, this, 0, nullptr);
    return m_Handle ? 0 : GetLastError();
}

void CThread::Join()
{
    if (const auto thread = reinterpret_cast<HANDLE>(std::exchange(m_Handle, 0))) {
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
    }
}

void YieldThread()
{
    SwitchToThread();
}

void PinCurrentThread(uint32_t processor)
{
    SetThreadAffinityMask(GetCurrentThread(), DWORD_PTR{1} << processor % 64);
}

} // namespace OS
