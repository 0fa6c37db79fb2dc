// The simulator's network operations: the network server, its clusters and its users.

#include "runtime/sim/simulator_core.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/sim/delivery.h"

namespace zyrt::sim {

uint32_t Simulator::ZymQueryNetServer(uint32_t h, uint32_t flags, void* out, uint32_t size) {
    return impl_->Read<uint32_t>([&](const SimState& state) -> uint32_t {
        impl_->handles.Subsystem(h);
        const SimNetwork& network = Network(state);
        if ((flags & kZybOption10) != 0) {
            ZYMCLUSTERMAP map{};
            map.idUpdate = network.updateId;
            for (const SimCluster& c : network.clusters)
                map.abMap[c.id / 8] |= static_cast<uint8_t>(1u << (c.id % 8));
            return DeliverRecord(map, out, size);
        }
        ZYMSERVER server{};
        server.pszName = sizeof server;
        server.pszDescription =
            static_cast<uint32_t>(sizeof server + network.serverName.size() + 1);
        std::copy(network.address.begin(), network.address.end(), server.zybia.aus);
        server.idUpdate = network.updateId;
        server.cAvailCluster = static_cast<uint16_t>(network.clusters.size());
        server.cUsedCluster = static_cast<uint16_t>(
            std::count_if(network.clusters.begin(), network.clusters.end(),
                          [](const SimCluster& c) { return c.freeUsers < c.maxUsers; }));
        std::vector<uint8_t> buffer(server.pszDescription + network.description.size() + 1);
        std::memcpy(buffer.data(), &server, sizeof server);
        std::memcpy(buffer.data() + server.pszName, network.serverName.c_str(),
                    network.serverName.size() + 1);
        std::memcpy(buffer.data() + server.pszDescription, network.description.c_str(),
                    network.description.size() + 1);
        return Deliver(buffer.data(), buffer.size(), out, size);
    });
}

uint32_t Simulator::ZymQueryNetCluster(uint32_t h, uint32_t flags, uint32_t index, void* out,
                                       uint32_t size) {
    return impl_->Read<uint32_t>([&](const SimState& state) -> uint32_t {
        impl_->handles.Subsystem(h);
        const SimNetwork& network = Network(state);
        if ((flags & kZybOption10) != 0) {
            if (index >= network.clusters.size())
                throw SimError{kErrInvalidParameter};
            const SimCluster& cluster = network.clusters[index];
            ZYMUSERMAPLIST map{};
            map.idUpdate = network.updateId;
            map.idCluster = cluster.id;
            for (const SimUser& user : network.users) {
                if (user.cluster != cluster.id)
                    continue;
                map.abMap[user.id / 8] |= static_cast<uint8_t>(1u << (user.id % 8));
                ++map.cUser;
            }
            return DeliverRecord(map, out, size);
        }
        std::vector<const SimCluster*> clusters;
        std::vector<std::string> names;
        for (size_t i = index; i < network.clusters.size(); ++i) {
            clusters.push_back(&network.clusters[i]);
            names.push_back(network.clusters[i].name);
        }
        uint8_t buffer[kZymClusterListBufferSize]{};
        const uint32_t capacity = std::min<uint32_t>(size, sizeof buffer);
        size_t written = 0;
        const uint32_t used = DeliverPaged(
            12, sizeof(ZYMCLUSTER), 9, names, buffer, capacity, written,
            [&](size_t i, uint8_t* at, uint32_t nameOffset) {
                const SimCluster& c = *clusters[i];
                const ZYMCLUSTER record{0,    nameOffset, c.firmCode,  c.userCode,
                                        c.id, c.maxUsers, c.freeUsers, c.freeUsersZyNet};
                std::memcpy(at, &record, sizeof record);
            });
        if (used > capacity)
            return used;
        ZYMCLUSTERLIST head{};
        head.idUpdate = network.updateId;
        head.cEntry = static_cast<uint16_t>(written);
        head.cSubsequent = static_cast<uint16_t>(clusters.size() - written);
        std::memcpy(buffer, &head, 12);
        return Deliver(buffer, used, out, size);
    });
}

uint32_t Simulator::ZymQueryNetUser(uint32_t h, uint32_t, uint32_t a, uint32_t b, void* out,
                                    uint32_t size) {
    return impl_->Read<uint32_t>([&](const SimState& state) -> uint32_t {
        impl_->handles.Subsystem(h);
        const SimNetwork& network = Network(state);
        std::vector<const SimUser*> users;
        std::vector<std::string> names;
        for (const SimUser& user : network.users) {
            if (b != 0 && user.cluster != b)
                continue;
            users.push_back(&user);
        }
        users.erase(users.begin(), users.begin() + std::min<size_t>(a, users.size()));
        for (const SimUser* user : users)
            names.push_back(user->name);
        uint8_t buffer[kZymUserListBufferSize]{};
        const uint32_t capacity = std::min<uint32_t>(size, sizeof buffer);
        size_t written = 0;
        const uint32_t used =
            DeliverPaged(12, sizeof(ZYMUSER), 11, names, buffer, capacity, written,
                         [&](size_t i, uint8_t* at, uint32_t nameOffset) {
                             const SimUser& u = *users[i];
                             uint32_t firm = 0, user = 0;
                             for (const SimCluster& c : network.clusters)
                                 if (c.id == u.cluster) {
                                     firm = c.firmCode;
                                     user = c.userCode;
                                 }
                             const ZYMUSER record{0, nameOffset, u.id, u.cluster, firm, user, 0};
                             std::memcpy(at, &record, sizeof record);
                         });
        if (used > capacity)
            return used;
        ZYMUSERLIST head{};
        head.idUpdate = network.updateId;
        head.usVersion = 1;
        head.cUser = static_cast<uint16_t>(written);
        std::memcpy(buffer, &head, 12);
        return Deliver(buffer, used, out, size);
    });
}

}  // namespace zyrt::sim
