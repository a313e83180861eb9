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

template <typename T>
void addValue(QCryptographicHash& hash, const T& value) {
    hash.addData(QByteArrayView(reinterpret_cast<const char*>(&value), sizeof value));
}

// The profile's contents: every header field the library keeps, and each tag, as it stands in the
// profile's bytes when it has not been read yet and written out again when it has. Read only,
// through calls that take the profile's own lock: poppler shares one sRGB profile between threads.
std::optional<QByteArray> profileDigest(cmsHPROFILE profile) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    addValue(hash, cmsGetDeviceClass(profile));
    addValue(hash, cmsGetColorSpace(profile));
    addValue(hash, cmsGetPCS(profile));
    addValue(hash, cmsGetEncodedICCversion(profile));
    addValue(hash, cmsGetHeaderFlags(profile));
    addValue(hash, cmsGetHeaderRenderingIntent(profile));
    addValue(hash, cmsGetHeaderManufacturer(profile));
    addValue(hash, cmsGetHeaderModel(profile));
    addValue(hash, cmsGetHeaderCreator(profile));
    cmsUInt64Number attributes = 0;
    cmsGetHeaderAttributes(profile, &attributes);
    addValue(hash, attributes);
    cmsUInt8Number identifier[16] = {};
    cmsGetHeaderProfileID(profile, identifier);
    addValue(hash, identifier);
    const cmsInt32Number tags = cmsGetTagCount(profile);
    if (tags < 0)
        return std::nullopt;
    addValue(hash, tags);
    QByteArray data;
    for (cmsInt32Number i = 0; i < tags; ++i) {
        const cmsTagSignature signature = cmsGetTagSignature(profile, cmsUInt32Number(i));
        const cmsUInt32Number size = cmsReadRawTag(profile, signature, nullptr, 0);
        data.resize(qsizetype(size));
        if (size == 0 || cmsReadRawTag(profile, signature, data.data(), size) != size)
            return std::nullopt;
        addValue(hash, signature);
        addValue(hash, size);
        hash.addData(data);
    }
    return hash.result();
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
