#include "pack/huffman_builder.h"

#include <algorithm>
#include <vector>

namespace sfx::pack {
namespace {

// A package-merge item: its weight and how often each symbol lies in it.
struct Item {
    std::uint64_t weight;
    std::array<std::uint8_t, TABLE_SYMBOLS> uses;
};

bool lighter(const Item& a, const Item& b) { return a.weight < b.weight; }

}  // namespace

CodeLengths buildCodeLengths(const SymbolCounts& counts, int maxLength) {
    CodeLengths lengths{};
    std::vector<Item> leaves;
    for (int s = 0; s < TABLE_SYMBOLS; ++s) {
        if (counts[s] == 0) continue;
        Item leaf{counts[s], {}};
        leaf.uses[s] = 1;
        leaves.push_back(leaf);
    }
    if (leaves.empty()) return lengths;
    if (leaves.size() == 1) {
        for (int s = 0; s < TABLE_SYMBOLS; ++s)
            if (counts[s] != 0) lengths[s] = 1;
        return lengths;
    }
    std::stable_sort(leaves.begin(), leaves.end(), lighter);

    // Each round pairs the items of the round before into packages and merges them
    // with the leaves; after maxLength rounds the lightest 2(n - 1) items give each
    // symbol its length as the number of items that hold it.
    std::vector<Item> list = leaves;
    for (int round = 1; round < maxLength; ++round) {
        std::vector<Item> packages;
        for (std::size_t i = 0; i + 1 < list.size(); i += 2) {
            Item package{list[i].weight + list[i + 1].weight, {}};
            for (int s = 0; s < TABLE_SYMBOLS; ++s)
                package.uses[s] = static_cast<std::uint8_t>(list[i].uses[s] + list[i + 1].uses[s]);
            packages.push_back(package);
        }
        std::vector<Item> merged;
        std::merge(leaves.begin(), leaves.end(), packages.begin(), packages.end(),
                   std::back_inserter(merged), lighter);
        list = std::move(merged);
    }
    std::size_t take = 2 * (leaves.size() - 1);
    for (std::size_t i = 0; i < take && i < list.size(); ++i)
        for (int s = 0; s < TABLE_SYMBOLS; ++s) lengths[s] = static_cast<std::uint8_t>(lengths[s] + list[i].uses[s]);
    return lengths;
}

}  // namespace sfx::pack
