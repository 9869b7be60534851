#include "player/host/ViewClient.h"

#include "player/host/CorePlayer.h"
#include "player/host/View.h"

#include <cstdint>

namespace vello::coreplayer {

ViewClient::~ViewClient() = default;

void ViewClient::imeSetModeForMovie()
{
    const View* const view = static_cast<const View*>(m_owner);
    if (CorePlayer* const player = view ? view->player() : nullptr)
        imeSetMode(player->version().currentSwfVersion() <= 5);
}

void ViewClient::imeSetModeDefault(int32_t)
{
    imeSetMode(false);
}

} // namespace vello::coreplayer
