#pragma once
// The colours of the order status codes, as CSS classes both order pages share.
#include <string>

#include "client/controllers/purchase/order_status.h"

namespace client {

// "order-tone-orange" and so on: the text in the tone, on a faint tint of it.
std::string orderToneClass(OrderTone tone);
// The desktop's symbolic icon for a banner's Material icon name.
std::string orderStatusIcon(std::string_view materialName);
// Registers the tone classes with the theme (once).
void registerOrderToneStyles();

}  // namespace client
