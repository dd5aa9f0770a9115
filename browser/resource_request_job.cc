/*
 * Base behaviour for the jobs made from intercepted requests, plus the image job's overrides. The
 * base job holds no bytes, so its stream is null and the engine loads the request itself. A
 * subclass whose GetData returns bytes gets a stream over a copy of them. The image job instead
 * streams through a new read handler that fetches from its owner.
 */
#include "browser/resource_request_job.h"

#include "browser/achievement_image_read_handler.h"

namespace vemo {

CefRefPtr<CefStreamReader> ResourceRequestJob::CreateStreamReader() {
  const void* data = nullptr;
  size_t size = 0;
  if (!GetData(&data, &size)) return nullptr;
  // The reader takes a copy; its parameter is not const in the engine's API.
  return CefStreamReader::CreateForData(const_cast<void*>(data), size);
}

std::string ResourceRequestJob::GetMimeType() { return std::string(); }

bool ResourceRequestJob::GetData(const void** data, size_t* size) {
  *data = nullptr;
  *size = 0;
  return false;
}

void ResourceRequestJob::Destroy() { delete this; }

AchievementImageRequestJob::AchievementImageRequestJob(WindowOwner* owner,
                                                       uint32_t achievement_id)
    : owner_(owner), achievement_id_(achievement_id) {}

// A new handler per call, so each stream reads through its own handler.
CefRefPtr<CefStreamReader> AchievementImageRequestJob::CreateStreamReader() {
  return CefStreamReader::CreateForHandler(
      new AchievementImageReadHandler(owner_, achievement_id_));
}

std::string AchievementImageRequestJob::GetMimeType() { return "image/png"; }

}  // namespace vemo
