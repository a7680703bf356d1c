// The /init of the guest that scripts/test-kernel.sh boots: a static program
// for the target, built by the static build's toolchain.  It mounts /proc
// and /dev, loads the network driver's modules named in /modules (in that
// order, dependencies first), sets up eth0 on QEMU's user network
// (10.0.2.15/24, gateway 10.0.2.2) and relays to the host's stand-ins, tells where it runs, runs
// the checks of /checks and powers the guest off.  Every line it prints starts with "guest: "; the
// host reads the verdicts from the serial console.
//
// /checks holds one check a line, its fields separated by tabs:
//   NAME  EXPECTED-STDOUT-FILE  EXPECTED-STDERR-TEXT  ENVIRONMENT  COMMAND
// A check passes when the command exits with status 0, its standard output
// is byte for byte the file's, and its standard error is empty (an empty
// text) or holds the text; with "|" before the text, also when instead its
// standard output is empty and its standard error holds the text.  A text
// may list alternatives separated by "|", any of which will do.
// ENVIRONMENT and COMMAND are words separated by spaces.  Each check's line gives the peak resident size of the command (its
// ru_maxrss, from wait4).
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <net/route.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/reboot.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

static int failed;

// The whole of a file (NUL-terminated), its size in *size; NULL if unreadable.
static char *slurp(const char *path, size_t *size) {
  FILE *f = fopen(path, "rb");
  if (!f) return NULL;
  size_t cap = 4096, n = 0, got;
  char *data = malloc(cap + 1);
  while (data && (got = fread(data + n, 1, cap - n, f)) > 0) {
    n += got;
    if (n == cap) data = realloc(data, (cap *= 2) + 1);
  }
  fclose(f);
  if (data) data[n] = '\0';
  if (size) *size = n;
  return data;
}

static void load_modules(void) {
  char *list = slurp("/modules", NULL);
  for (char *path = list ? strtok(list, "\n") : NULL; path; path = strtok(NULL, "\n")) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0 || syscall(SYS_finit_module, fd, "", 0) != 0) {
      printf("guest: FAIL loading %s: %m\n", path);
      failed++;
    }
    if (fd >= 0) close(fd);
  }
  free(list);
}

static void set_address(int sock, const char *name, unsigned long request, const char *address) {
  struct ifreq ifr = {0};
  struct sockaddr_in *in = (struct sockaddr_in *)&ifr.ifr_addr;
  snprintf(ifr.ifr_name, sizeof ifr.ifr_name, "%s", name);
  in->sin_family = AF_INET;
  inet_pton(AF_INET, address, &in->sin_addr);
  if (ioctl(sock, request, &ifr) != 0) {
    printf("guest: FAIL configuring %s (%s): %m\n", name, address);
    failed++;
  }
}

static void bring_up(int sock, const char *name) {
  struct ifreq ifr = {0};
  snprintf(ifr.ifr_name, sizeof ifr.ifr_name, "%s", name);
  ifr.ifr_flags = IFF_UP | IFF_RUNNING;
  if (ioctl(sock, SIOCSIFFLAGS, &ifr) != 0) {
    printf("guest: FAIL bringing up %s: %m\n", name);
    failed++;
  }
}

static void set_up_network(void) {
  int sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  bring_up(sock, "lo");
  set_address(sock, "eth0", SIOCSIFADDR, "10.0.2.15");
  set_address(sock, "eth0", SIOCSIFNETMASK, "255.255.255.0");
  bring_up(sock, "eth0");
  struct rtentry route = {0};
  struct sockaddr_in *gateway = (struct sockaddr_in *)&route.rt_gateway;
  gateway->sin_family = AF_INET;
  inet_pton(AF_INET, "10.0.2.2", &gateway->sin_addr);
  ((struct sockaddr_in *)&route.rt_dst)->sin_family = AF_INET;
  ((struct sockaddr_in *)&route.rt_genmask)->sin_family = AF_INET;
  route.rt_flags = RTF_UP | RTF_GATEWAY;
  if (ioctl(sock, SIOCADDRT, &route) != 0) {
    printf("guest: FAIL adding the default route: %m\n");
    failed++;
  }
  close(sock);
}

// Copies between two connections until either ends.
static void relay(int a, int b) {
  struct pollfd ends[2] = {{.fd = a, .events = POLLIN}, {.fd = b, .events = POLLIN}};
  char buffer[16384];
  while (poll(ends, 2, -1) > 0) {
    for (int i = 0; i < 2; i++) {
      if (!ends[i].revents) continue;
      ssize_t n = read(ends[i].fd, buffer, sizeof buffer);
      if (n <= 0) return;
      for (ssize_t done = 0, put; done < n; done += put)
        if ((put = write(ends[!i].fd, buffer + done, n - done)) <= 0) return;
    }
  }
}

// The test build's libcurl takes "localhost" for the machine's own loopback
// whatever /etc/hosts says, so each port named in /relays is listened on at
// 127.0.0.1 and its connections are relayed to the same port of the host
// (10.0.2.2 on QEMU's user network), where the stand-ins listen.
static void start_relays(void) {
  char *list = slurp("/relays", NULL), *rest;
  for (char *port = list ? strtok_r(list, "\n", &rest) : NULL; port;
       port = strtok_r(NULL, "\n", &rest)) {
    struct sockaddr_in local = {.sin_family = AF_INET, .sin_port = htons(atoi(port))};
    struct sockaddr_in host = local;
    inet_pton(AF_INET, "127.0.0.1", &local.sin_addr);
    inet_pton(AF_INET, "10.0.2.2", &host.sin_addr);
    int one = 1, listener = socket(AF_INET, SOCK_STREAM, 0);
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (bind(listener, (struct sockaddr *)&local, sizeof local) != 0 || listen(listener, 8) != 0) {
      printf("guest: FAIL listening on port %s: %m\n", port);
      failed++;
    } else if (fork() == 0) {
      signal(SIGCHLD, SIG_IGN);
      for (int client; (client = accept(listener, NULL, NULL)) >= 0; close(client)) {
        if (fork() != 0) continue;
        int upstream = socket(AF_INET, SOCK_STREAM, 0);
        if (connect(upstream, (struct sockaddr *)&host, sizeof host) == 0) relay(client, upstream);
        _exit(0);
      }
      _exit(1);
    }
    close(listener);
  }
  free(list);
}

// Splits a line of words separated by spaces into a NULL-terminated array.
static char **words(char *line) {
  size_t n = 0;
  char *rest, **out = calloc(strlen(line) / 2 + 2, sizeof *out);
  for (char *w = strtok_r(line, " ", &rest); w; w = strtok_r(NULL, " ", &rest)) out[n++] = w;
  return out;
}

// Whether `text` holds one of the alternatives of `list`, separated by "|".
static int holds_any(const char *text, const char *list) {
  for (;;) {
    size_t n = strcspn(list, "|");
    if (n > 0 && memmem(text, strlen(text), list, n) != NULL) return 1;
    if (list[n] == '\0') return 0;
    list += n + 1;
  }
}

static void run_check(char *line) {
  char *field[5];
  for (int i = 0; i < 5; i++) field[i] = strsep(&line, "\t");
  if (!field[4]) return;
  char **env = words(field[3]), **argv = words(field[4]);
  pid_t pid = fork();
  if (pid == 0) {
    int out = open("/tmp/out", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open("/tmp/err", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int in = open("/dev/null", O_RDONLY);
    dup2(in, 0), dup2(out, 1), dup2(err, 2);
    execve(argv[0], argv, env);
    _exit(127);
  }
  int status = 0;
  struct rusage usage = {0};
  wait4(pid, &status, 0, &usage);
  size_t out_size = 0, expected_size = 0;
  char *out = slurp("/tmp/out", &out_size), *err = slurp("/tmp/err", NULL);
  char *expected = slurp(field[1], &expected_size);
  // A text after "|": the expected output, or else nothing on standard
  // output and the text on standard error (the program's own error).
  int either = field[2][0] == '|';
  const char *text = field[2] + either;
  int same = out && expected && out_size == expected_size && memcmp(out, expected, out_size) == 0;
  int ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && err &&
           ((same && (*text && !either ? holds_any(err, text) : *err == '\0')) ||
            (either && out_size == 0 && holds_any(err, text)));
  printf("guest: %s %s: peak %ld kB", ok ? "ok  " : "FAIL", field[0], usage.ru_maxrss);
  if (WIFSIGNALED(status)) printf(", killed by signal %d", WTERMSIG(status));
  if (WIFEXITED(status)) printf(", status %d", WEXITSTATUS(status));
  printf(", %zu bytes out\n", out_size);
  if (err && *err) printf("guest:      stderr: %.300s\n", err);
  failed += !ok;
  free(out), free(err), free(expected), free(env), free(argv);
}

static long meminfo(const char *key) {
  char *info = slurp("/proc/meminfo", NULL), *at = info ? strstr(info, key) : NULL;
  long kb = at ? atol(at + strlen(key)) : -1;
  free(info);
  return kb;
}

int main(void) {
  mkdir("/proc", 0555);
  mkdir("/dev", 0755);
  mkdir("/tmp", 01777);
  mount("proc", "/proc", "proc", 0, NULL);
  mount("devtmpfs", "/dev", "devtmpfs", 0, NULL);
  int console = open("/dev/console", O_RDWR);
  if (console >= 0) dup2(console, 0), dup2(console, 1), dup2(console, 2);
  setvbuf(stdout, NULL, _IOLBF, 0);

  char *version = slurp("/proc/version", NULL), *machine = slurp("/machine", NULL);
  struct utsname uts;
  uname(&uts);
  printf("guest: kernel %s", version ? version : "(no /proc/version)\n");
  int machine_ok = machine && strncmp(uts.machine, machine, strcspn(machine, "\n")) == 0 &&
                   strlen(uts.machine) == strcspn(machine, "\n");
  printf("guest: %s machine %s\n", machine_ok ? "ok  " : "FAIL", uts.machine);
  failed += !machine_ok;
  printf("guest: memory %ld kB in all, %ld kB available\n", meminfo("MemTotal:"),
         meminfo("MemAvailable:"));

  load_modules();
  set_up_network();
  start_relays();
  char *checks = slurp("/checks", NULL);
  char *rest;
  for (char *line = checks ? strtok_r(checks, "\n", &rest) : NULL; line;
       line = strtok_r(NULL, "\n", &rest))
    run_check(line);
  printf("guest: memory after the checks %ld kB available\n", meminfo("MemAvailable:"));
  printf(failed ? "guest: verdict FAIL (%d failed)\n" : "guest: verdict PASS\n", failed);
  sync();
  reboot(RB_POWER_OFF);
  return 0;
}
