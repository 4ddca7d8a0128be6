/*
 * Supplies an awaitable sign-out step that does no work.
 */
#include "client/services/support_helper.h"

namespace client {

async::Task<void> SupportHelper::reset() { co_return; }

}  // namespace client
