// FunctionBinding: a JavaScript function the host asked to be bound in every
// frame. The browser process collects them per window and hands them to each
// new render process (as name/is_sync pairs in the extra information); the
// render process binds them into every script context.
#ifndef PROTOCOL_FUNCTION_BINDING_H_
#define PROTOCOL_FUNCTION_BINDING_H_

#include "ipc/base/string16.h"

namespace vemo {

struct FunctionBinding {
  string16 name;
  bool is_sync = false;

  bool operator==(const FunctionBinding&) const = default;
};

}  // namespace vemo

#endif  // PROTOCOL_FUNCTION_BINDING_H_
