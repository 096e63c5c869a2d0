#include "pack/huffman_builder.h"

#include <algorithm>

namespace sfx::pack {
namespace {

// A package-merge item: its weight and how often each symbol lies in it.
struct Item {
    std::uint64_t weight;
    std::array<std::uint8_t, MAX_SYMBOLS> uses;
};

bool lighter(const Item& a, const Item& b) { return a.weight < b.weight; }

}  // namespace

CodeLengths buildCodeLengths(const SymbolCounts& counts, int maxLength) {
    CodeLengths lengths{};
    // No list holds more than 2n - 1 items: n leaves and fewer than n packages. They
    // live on the stack, since a table is built for every chunk of every member.
    constexpr std::size_t CAPACITY = 2 * MAX_SYMBOLS;
    std::array<Item, MAX_SYMBOLS> leaves;
    std::size_t leafCount = 0;
    for (int s = 0; s < MAX_SYMBOLS; ++s) {
        if (counts[s] == 0) continue;
        Item leaf{counts[s], {}};
        leaf.uses[s] = 1;
        leaves[leafCount++] = leaf;
    }
    if (leafCount == 0) return lengths;
    if (leafCount == 1) {
        for (int s = 0; s < MAX_SYMBOLS; ++s)
            if (counts[s] != 0) lengths[s] = 1;
        return lengths;
    }
    std::stable_sort(leaves.begin(), leaves.begin() + static_cast<std::ptrdiff_t>(leafCount), lighter);

    // Each round pairs the items of the round before into packages and merges them
    // with the leaves; after maxLength rounds the lightest 2(n - 1) items give each
    // symbol its length as the number of items that hold it.
    std::array<Item, CAPACITY> list, packages;
    std::copy(leaves.begin(), leaves.begin() + static_cast<std::ptrdiff_t>(leafCount), list.begin());
    std::size_t listSize = leafCount;
    for (int round = 1; round < maxLength; ++round) {
        std::size_t packageCount = 0;
        for (std::size_t i = 0; i + 1 < listSize; i += 2) {
            Item& package = packages[packageCount++];
            package.weight = list[i].weight + list[i + 1].weight;
            for (int s = 0; s < MAX_SYMBOLS; ++s)
                package.uses[s] = static_cast<std::uint8_t>(list[i].uses[s] + list[i + 1].uses[s]);
        }
        listSize = static_cast<std::size_t>(
            std::merge(leaves.begin(), leaves.begin() + static_cast<std::ptrdiff_t>(leafCount), packages.begin(),
                       packages.begin() + static_cast<std::ptrdiff_t>(packageCount), list.begin(), lighter) -
            list.begin());
    }
    std::size_t take = 2 * (leafCount - 1);
    for (std::size_t i = 0; i < take && i < listSize; ++i)
        for (int s = 0; s < MAX_SYMBOLS; ++s) lengths[s] = static_cast<std::uint8_t>(lengths[s] + list[i].uses[s]);
    return lengths;
}

}  // namespace sfx::pack
