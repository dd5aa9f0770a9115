// vemo::ResourceRequestJob and vemo::AchievementImageRequestJob: what the
// resource interceptor makes of one intercepted request.
//
// A job lives for one GetResourceHandler call: the window asks it for a
// stream and its MIME type, then Destroy()s it. A job that yields no stream
// leaves the request to the engine. The plain job yields none; it stands for
// "handled on the side" (the external-browser launch), after which the
// engine loads the address itself.
//
// Not reference counted, owned by whoever CreateJob returned it to. Any
// thread, one at a time (the engine's IO thread in practice).
#ifndef BROWSER_RESOURCE_REQUEST_JOB_H_
#define BROWSER_RESOURCE_REQUEST_JOB_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "browser/window_owner.h"
#include "cef/include/cef_stream.h"

namespace vemo {

class ResourceRequestJob {
 public:
  ResourceRequestJob() = default;
  virtual ~ResourceRequestJob() = default;
  ResourceRequestJob(const ResourceRequestJob&) = delete;
  ResourceRequestJob& operator=(const ResourceRequestJob&) = delete;

  // A stream over GetData's bytes when it has any, else null.
  virtual CefRefPtr<CefStreamReader> CreateStreamReader();
  // The response's MIME type; "" here.
  virtual std::string GetMimeType();
  // The response's bytes, when the job holds them in memory: true with
  // *data and *size set. Here false, with null and 0.
  virtual bool GetData(const void** data, size_t* size);
  // Deletes the job.
  virtual void Destroy();
};

// One achievement image, streamed from the host as "image/png".
class AchievementImageRequestJob : public ResourceRequestJob {
 public:
  // `owner` sends the fetch to the host; it outlives the job and the stream.
  AchievementImageRequestJob(WindowOwner* owner, uint32_t achievement_id);

  // A stream over a new AchievementImageReadHandler for the image; nothing
  // is fetched until the stream is first read.
  CefRefPtr<CefStreamReader> CreateStreamReader() override;
  std::string GetMimeType() override;

  uint32_t achievement_id() const { return achievement_id_; }

 private:
  WindowOwner* const owner_;
  const uint32_t achievement_id_;
};

}  // namespace vemo

#endif  // BROWSER_RESOURCE_REQUEST_JOB_H_
