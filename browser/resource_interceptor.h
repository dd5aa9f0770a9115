// vemo::ResourceInterceptor: picks out the requests for the reserved host
// "vemo" and makes a job for each.
//
//   http(s)://vemo/VEMO_GET_ACHIEVEMENT_IMAGE/<n>     the host's image n, as
//                                                     "image/png"
//   http(s)://vemo/VEMO_LAUNCH_EXTERNAL_WEB_BROWSER/<address>
//                                                     opens an allowed address
//                                                     in the user's browser
//
// Every other URL gets no job and loads as usual. One lives inside each
// window, which asks it from GetResourceHandler.
//
// Threads: any, concurrently (the engine's IO thread in practice): its only
// state is fixed at construction. A launch runs the opener on the calling
// thread.
#ifndef BROWSER_RESOURCE_INTERCEPTOR_H_
#define BROWSER_RESOURCE_INTERCEPTOR_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "browser/resource_request_job.h"
#include "browser/window_owner.h"

namespace vemo {

// Destroys a job the way jobs want to be destroyed.
struct ResourceRequestJobDestroyer {
  void operator()(ResourceRequestJob* job) const { job->Destroy(); }
};
using ResourceRequestJobPtr = std::unique_ptr<ResourceRequestJob, ResourceRequestJobDestroyer>;

class ResourceInterceptor {
 public:
  // Opens an address in the user's browser; false when it could not start.
  using UrlOpener = std::function<bool(const std::string& url)>;

  // `owner` is handed to the image jobs for their fetch from the host and
  // must outlive them; `opener` defaults to the system's (the platform
  // layer's OpenUrlInUserBrowser).
  explicit ResourceInterceptor(WindowOwner* owner, UrlOpener opener = nullptr);
  virtual ~ResourceInterceptor() = default;

  // The job for `url` (UTF-8, as the engine reports it), or null:
  // - an image request gives an AchievementImageRequestJob, nothing fetched
  //   yet; the number reads as sscanf's "%u" would (white space and a sign
  //   before the digits, anything after them ignored, a negative number
  //   wraps around), but a number beyond 32 bits is no image request;
  // - an allowed launch request opens the address now and gives a plain
  //   job, which yields no stream, so the engine still loads the URL.
  virtual ResourceRequestJobPtr CreateJob(const std::string& url) const;

 private:
  WindowOwner* const owner_;
  const UrlOpener opener_;
};

}  // namespace vemo

#endif  // BROWSER_RESOURCE_INTERCEPTOR_H_
