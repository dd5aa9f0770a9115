// The framework's IO thread is, in an engine here, more than one thread
// (the real engine: the resource loader's thread and each render child's
// link thread; the scripted engine: a thread per scripted request). Each
// marks itself, so that CefCurrentlyOn(TID_IO) holds on all of them.
#ifndef CEF_COMMON_IO_THREAD_H_
#define CEF_COMMON_IO_THREAD_H_

namespace cef_internal {

namespace io_thread_internal {
inline thread_local bool t_marked = false;
}  // namespace io_thread_internal

// Called first on a thread that plays the IO thread.
inline void MarkIoThread() { io_thread_internal::t_marked = true; }

// True on a thread marked by MarkIoThread.
inline bool OnIoThread() { return io_thread_internal::t_marked; }

}  // namespace cef_internal

#endif  // CEF_COMMON_IO_THREAD_H_
