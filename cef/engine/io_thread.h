// The framework's IO thread is, in this engine, more than one thread: the
// resource loader's thread and each render child's link thread. Each marks
// itself, so that CefCurrentlyOn(TID_IO) holds on all of them.
#ifndef CEF_ENGINE_IO_THREAD_H_
#define CEF_ENGINE_IO_THREAD_H_

namespace cef_engine {

namespace io_thread_internal {
inline thread_local bool t_marked = false;
}  // namespace io_thread_internal

// Called first on a thread that plays the IO thread.
inline void MarkIoThread() { io_thread_internal::t_marked = true; }

// True on a thread marked by MarkIoThread.
inline bool OnIoThread() { return io_thread_internal::t_marked; }

}  // namespace cef_engine

#endif  // CEF_ENGINE_IO_THREAD_H_
