// The panel's pages, by their place in its stack.
#ifndef LUMPANELPAGE_H
#define LUMPANELPAGE_H

namespace LumPanelPage {

/// The stack's index of each page: setupUI() adds them in this order.
enum Index
{
    Loading = 0,
    List = 1,
    Empty = 2,
};

} // namespace LumPanelPage

#endif
