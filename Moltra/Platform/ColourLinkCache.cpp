#include "Moltra/Platform/ColourLinkCache.h"

#include <QByteArray>
#include <QCryptographicHash>

#include <lcms2.h>
#include <lcms2_plugin.h>

#include <atomic>
#include <list>
#include <mutex>
#include <optional>
#include <utility>

namespace moltra::ColourLinkCache {

namespace {

// Pipelines kept, the most recently used first: a document uses a handful of profiles, and a
// pipeline of table-based profiles holds up to a few hundred kilobytes.
constexpr std::size_t kKeptLinks = 32;

struct Links {
    std::mutex mutex;
    std::list<std::pair<QByteArray, cmsPipeline*>> kept;
};

// Never destroyed: transforms may still be made while the process exits.
Links& links() {
    static Links* instance = new Links;
    return *instance;
}

std::atomic<qint64> made{0};

// The profile as the library would write it: a tag not yet read is copied as it stands in the
// profile's own bytes, so this reads no curve or table.
std::optional<QByteArray> profileDigest(cmsHPROFILE profile) {
    cmsUInt32Number size = 0;
    if (!cmsSaveProfileToMem(profile, nullptr, &size) || size == 0)
        return std::nullopt;
    QByteArray bytes(qsizetype(size), Qt::Uninitialized);
    if (!cmsSaveProfileToMem(profile, bytes.data(), &size))
        return std::nullopt;
    return QCryptographicHash::hash(QByteArrayView(bytes).first(qsizetype(size)), QCryptographicHash::Sha256);
}

template <typename T>
void addValue(QCryptographicHash& hash, const T& value) {
    hash.addData(QByteArrayView(reinterpret_cast<const char*>(&value), sizeof value));
}

// Everything the default link reads: the profiles, their intents, black point compensation and
// adaptation states, and the flags.
std::optional<QByteArray> linkKey(cmsUInt32Number count, const cmsUInt32Number intents[], const cmsHPROFILE profiles[],
                                  const cmsBool compensation[], const cmsFloat64Number states[],
                                  cmsUInt32Number flags) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    addValue(hash, count);
    addValue(hash, flags);
    for (cmsUInt32Number i = 0; i < count; ++i) {
        const std::optional<QByteArray> digest = profileDigest(profiles[i]);
        if (!digest)
            return std::nullopt;
        addValue(hash, intents[i]);
        addValue(hash, compensation[i] ? 1 : 0);
        addValue(hash, states[i]);
        hash.addData(*digest);
    }
    return hash.result();
}

cmsPipeline* cachedLink(cmsContext context, cmsUInt32Number count, cmsUInt32Number intents[], cmsHPROFILE profiles[],
                        cmsBool compensation[], cmsFloat64Number states[], cmsUInt32Number flags) {
    // A pipeline is kept only in the global context: one made in another would outlive it.
    const std::optional<QByteArray> key =
        context ? std::nullopt : linkKey(count, intents, profiles, compensation, states, flags);
    if (key) {
        Links& cache = links();
        const std::lock_guard lock(cache.mutex);
        for (auto it = cache.kept.begin(); it != cache.kept.end(); ++it) {
            if (it->first != *key)
                continue;
            cache.kept.splice(cache.kept.begin(), cache.kept, it);
            if (cmsPipeline* copy = cmsPipelineDup(it->second))
                return copy;
            break;
        }
    }
    ++made;
    // The library's own link for the four ICC intents, black point compensation included; it may
    // come back here for the transforms it makes to find black points.
    cmsPipeline* pipeline = _cmsDefaultICCintents(context, count, intents, profiles, compensation, states, flags);
    if (!pipeline || !key)
        return pipeline;
    cmsPipeline* kept = cmsPipelineDup(pipeline);
    if (!kept)
        return pipeline;
    Links& cache = links();
    const std::lock_guard lock(cache.mutex);
    cache.kept.emplace_front(*key, kept);
    if (cache.kept.size() > kKeptLinks) {
        cmsPipelineFree(cache.kept.back().second);
        cache.kept.pop_back();
    }
    return pipeline;
}

cmsPluginRenderingIntent intentPlugin(cmsUInt32Number intent, cmsPluginBase* next) {
    cmsPluginRenderingIntent plugin{};
    plugin.base.Magic = cmsPluginMagicNumber;
    plugin.base.ExpectedVersion = LCMS_VERSION;
    plugin.base.Type = cmsPluginRenderingIntentSig;
    plugin.base.Next = next;
    plugin.Intent = intent;
    plugin.Link = cachedLink;
    return plugin;
}

} // namespace

void install() {
    static std::once_flag once;
    std::call_once(once, [] {
        // One plugin for each intent the default link serves, chained; registered for good.
        static cmsPluginRenderingIntent plugins[4];
        plugins[3] = intentPlugin(INTENT_ABSOLUTE_COLORIMETRIC, nullptr);
        plugins[2] = intentPlugin(INTENT_SATURATION, &plugins[3].base);
        plugins[1] = intentPlugin(INTENT_RELATIVE_COLORIMETRIC, &plugins[2].base);
        plugins[0] = intentPlugin(INTENT_PERCEPTUAL, &plugins[1].base);
        cmsPlugin(&plugins[0]);
    });
}

qint64 linksMade() { return made; }

} // namespace moltra::ColourLinkCache
