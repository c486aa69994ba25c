/*
 * Both calls only check through Bind() that the "nim" library is loaded and ignore their JSON
 * argument.
 */
#include "nim_vchat.h"

#include "sdkcore.h"

namespace nim {

bool nim_vchat_init(const std::string&) { return SdkCore::Instance().Bind("nim", "nim_vchat_init"); }

void nim_vchat_cleanup(const std::string&) { SdkCore::Instance().Bind("nim", "nim_vchat_cleanup"); }

}  // namespace nim
