// The library's private C++ run time sets aside memory for throwing when the heap is exhausted, and would leak it each
// time that the runtime unloads the driver.

namespace __gnu_cxx {
void __freeres() noexcept;
}

[[gnu::destructor]] static void ReleaseExceptionReserve()
{
    __gnu_cxx::__freeres();
}
