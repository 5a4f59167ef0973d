// Simulated devices against an update server, all at once: each one checks in
// (serial LOADnnnnn, password "load"), fetches every file of its list and ends
// its pass, on a session of its own. Prints requests per second, the
// median and 99th-percentile latency and the number of failed requests.
//
//   load_test BASE_URL [DEVICES] [CA_FILE]
//
// Bounded: every request gives up after 60 seconds, so the run ends.
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr long kRequestTimeoutMs = 60000;

enum class Step { Check, File, Close, Done };

struct Device {
    CURL* handle = nullptr;
    Step step = Step::Check;
    int file = 0;
    int fileCount = 0;
    std::string url;
    std::string body;
    std::string answer;
};

size_t Collect(char* data, size_t size, size_t count, void* device)
{
    static_cast<Device*>(device)->answer.append(data, size * count);
    return size * count;
}

// Sets the device's next request on its handle; false once it is done.
bool Prepare(Device& device, const std::string& base, int index)
{
    char serial[16];
    std::snprintf(serial, sizeof serial, "LOAD%05d", index);
    switch (device.step) {
    case Step::Check:
        device.url = base + "/script/update.php";
        device.body = std::string("serial=") + serial + "&pwd=load&batch=1&clientversion=306";
        break;
    case Step::File:
        device.url = base + "/script/get.php";
        device.body = "f=" + std::to_string(device.file);
        break;
    case Step::Close:
        device.url = base + "/script/get.php";
        device.body = "f=-1";
        break;
    case Step::Done:
        return false;
    }
    device.answer.clear();
    curl_easy_setopt(device.handle, CURLOPT_URL, device.url.c_str());
    curl_easy_setopt(device.handle, CURLOPT_POSTFIELDS, device.body.c_str());
    return true;
}

// Whether the answer is the one that the step expects.
bool Expected(Step step, const std::string& answer)
{
    switch (step) {
    case Step::Check:
        return answer.size() >= 4 && answer[0] == 'L' && answer[2] == 0 && answer[3] != 0;
    case Step::File:
        return answer.rfind("BF", 0) == 0;
    case Step::Close:
        return answer == "OK";
    case Step::Done:
        break;
    }
    return false;
}

// The step after a successful one: the list's files one by one, then the
// closing request. The lists here hold fewer than 256 files.
Step NextStep(Device& device)
{
    switch (device.step) {
    case Step::Check:
        device.fileCount = static_cast<unsigned char>(device.answer[3]);
        device.file = 0;
        return Step::File;
    case Step::File:
        return ++device.file < device.fileCount ? Step::File : Step::Close;
    case Step::Close:
    case Step::Done:
        break;
    }
    return Step::Done;
}

double Percentile(std::vector<double> sorted, double share)
{
    if (sorted.empty())
        return 0;
    const size_t index = std::min(sorted.size() - 1, size_t(share * double(sorted.size())));
    return sorted[index];
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 4) {
        std::fprintf(stderr, "usage: load_test BASE_URL [DEVICES] [CA_FILE]\n");
        return 2;
    }
    const std::string base = argv[1];
    const int count = argc > 2 ? std::atoi(argv[2]) : 200;
    if (count <= 0) {
        std::fprintf(stderr, "load_test: DEVICES is a positive number\n");
        return 2;
    }
    curl_global_init(CURL_GLOBAL_DEFAULT);
    CURLM* multi = curl_multi_init();
    std::vector<Device> devices(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        Device& device = devices[size_t(i)];
        device.handle = curl_easy_init();
        curl_easy_setopt(device.handle, CURLOPT_USERAGENT, "qvs-updater/1.0");
        curl_easy_setopt(device.handle, CURLOPT_COOKIEFILE, "");
        curl_easy_setopt(device.handle, CURLOPT_TIMEOUT_MS, kRequestTimeoutMs);
        curl_easy_setopt(device.handle, CURLOPT_WRITEFUNCTION, &Collect);
        curl_easy_setopt(device.handle, CURLOPT_WRITEDATA, &device);
        curl_easy_setopt(device.handle, CURLOPT_PRIVATE, &device);
        curl_easy_setopt(device.handle, CURLOPT_NOSIGNAL, 1L);
        if (argc > 3)
            curl_easy_setopt(device.handle, CURLOPT_CAINFO, argv[3]);
        Prepare(device, base, i);
        curl_multi_add_handle(multi, device.handle);
    }

    std::vector<double> latencies;
    int errors = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int running = count; running > 0;) {
        curl_multi_perform(multi, &running);
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
            if (message->msg != CURLMSG_DONE)
                continue;
            Device* device = nullptr;
            curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &device);
            curl_off_t micros = 0;
            curl_easy_getinfo(message->easy_handle, CURLINFO_TOTAL_TIME_T, &micros);
            long status = 0;
            curl_easy_getinfo(message->easy_handle, CURLINFO_RESPONSE_CODE, &status);
            latencies.push_back(double(micros) / 1000.0);
            const bool ok = message->data.result == CURLE_OK && status == 200 && Expected(device->step, device->answer);
            curl_multi_remove_handle(multi, device->handle);
            // A device whose request failed stops there, as a real one would.
            device->step = ok ? NextStep(*device) : Step::Done;
            errors += ok ? 0 : 1;
            if (Prepare(*device, base, int(device - devices.data()))) {
                curl_multi_add_handle(multi, device->handle);
                ++running;
            }
        }
        if (running > 0)
            curl_multi_poll(multi, nullptr, 0, 100, nullptr);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    std::sort(latencies.begin(), latencies.end());
    std::printf("devices %d, requests %zu in %.2f s: %.1f requests/s, median %.1f ms, p99 %.1f ms, errors %d\n",
                count, latencies.size(), seconds, double(latencies.size()) / seconds, Percentile(latencies, 0.5),
                Percentile(latencies, 0.99), errors);
    for (Device& device : devices)
        curl_easy_cleanup(device.handle);
    curl_multi_cleanup(multi);
    curl_global_cleanup();
    return errors == 0 ? 0 : 1;
}
