// The interpreter's classes that headers take by reference only.
#pragma once

namespace pdf_interpret::context {
class Context;
}
namespace pdf_interpret::device {
class Device;
}
namespace pdf_interpret::soft_mask {
class SoftMask;
}
