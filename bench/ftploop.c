/* The machine's limit for make bench: plain read/write loops over the same FTP command sequence
 * that a client sends, against the same server, with nothing else in the way (no event loop, no
 * display, no second buffer). bench/run.py builds it with gcc and runs it beside KESTO and the
 * other clients; each figure then reads as a ratio to what the machine itself can do.
 *
 *   ftploop [OPTIONS] get LOCALDIR NAME...   RETR each NAME (of the remote folder --cwd) into
 *                                           LOCALDIR/NAME
 *   ftploop [OPTIONS] put LOCALFILE NAME     STOR LOCALFILE as NAME
 *   ftploop [OPTIONS] list DIR OUTFILE       LIST DIR, the raw listing into OUTFILE
 *   ftploop [OPTIONS] folder DIR LOCALDIR    CWD DIR, LIST, then RETR every file it lists
 *
 * Options: --host A (127.0.0.1), --port N, --user U (anonymous), --password P, --tls (explicit
 * TLS: AUTH TLS, PBSZ 0, PROT P, every data connection resuming the control connection's session,
 * no certificate check), --buffer BYTES (read and write size: 1 MiB unless given), --cwd DIR.
 *
 * The clock runs from the first command after the login to the last transfer's final reply, as
 * the other clients' transfer times do. Prints one JSON line: ok, seconds, bytes, files. */

#define _GNU_SOURCE
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

struct conn {
    int fd;
    SSL* ssl;
};

static const char* host = "127.0.0.1";
static int port = 21;
static const char* user = "anonymous";
static const char* password = "bench@localhost";
static int use_tls;
static size_t buffer_size = 1024 * 1024;
static const char* cwd;

static SSL_CTX* ctx;
static struct conn control = {-1, NULL};
static char reply[65536];
static char* buffer;

static void die(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    fprintf(stderr, "ftploop: ");
    vfprintf(stderr, fmt, ap);
    fprintf(stderr, "\n");
    va_end(ap);
    printf("{\"ok\":false}\n");
    exit(1);
}

static double now(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

static ssize_t conn_read(struct conn* c, void* p, size_t n) {
    if (c->ssl) {
        size_t got = 0;
        if (SSL_read_ex(c->ssl, p, n, &got) == 1) {
            return (ssize_t)got;
        }
        const int e = SSL_get_error(c->ssl, 0);
        /* The peer's close_notify, or a close without one: the end of the data either way. */
        if (e == SSL_ERROR_ZERO_RETURN || e == SSL_ERROR_SYSCALL) {
            return 0;
        }
        return -1;
    }
    for (;;) {
        const ssize_t r = read(c->fd, p, n);
        if (r < 0 && errno == EINTR) {
            continue;
        }
        return r;
    }
}

static int conn_write_all(struct conn* c, const char* p, size_t n) {
    while (n > 0) {
        if (c->ssl) {
            size_t put = 0;
            if (SSL_write_ex(c->ssl, p, n, &put) != 1) {
                return -1;
            }
            p += put;
            n -= put;
            continue;
        }
        const ssize_t w = write(c->fd, p, n);
        if (w < 0 && errno == EINTR) {
            continue;
        }
        if (w <= 0) {
            return -1;
        }
        p += w;
        n -= (size_t)w;
    }
    return 0;
}

/* Reads one whole reply (every line of a multi-line one) into `reply`; returns its code. */
static int read_reply(void) {
    size_t len = 0;
    size_t line_start = 0;
    int code = 0;
    for (;;) {
        char ch;
        const ssize_t r = conn_read(&control, &ch, 1);
        if (r <= 0) {
            die("the control connection ended");
        }
        if (len + 1 < sizeof reply) {
            reply[len++] = ch;
        }
        if (ch != '\n') {
            continue;
        }
        const char* line = reply + line_start;
        const size_t line_len = len - line_start;
        if (line_len >= 4 && line[0] >= '1' && line[0] <= '5' && line[1] >= '0' && line[1] <= '9' &&
            line[2] >= '0' && line[2] <= '9') {
            const int c = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
            if (code == 0) {
                code = c;
            }
            if (c == code && line[3] == ' ') {
                reply[len] = '\0';
                return code;
            }
        }
        line_start = len;
    }
}

static void send_command(const char* fmt, ...) {
    char line[4096];
    va_list ap;
    va_start(ap, fmt);
    const int n = vsnprintf(line, sizeof line - 2, fmt, ap);
    va_end(ap);
    if (n < 0 || (size_t)n >= sizeof line - 2) {
        die("command too long");
    }
    memcpy(line + n, "\r\n", 2);
    if (conn_write_all(&control, line, (size_t)n + 2) != 0) {
        die("cannot send a command");
    }
}

/* Sends a command and reads its reply; dies unless the reply's first digit is `want`. */
static int command(int want, const char* fmt, ...) {
    char line[4096];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    send_command("%s", line);
    const int code = read_reply();
    if (code / 100 != want) {
        die("%s: %s", line, reply);
    }
    return code;
}

static int tcp_connect(const struct sockaddr_in* to) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0 || connect(fd, (const struct sockaddr*)to, sizeof *to) != 0) {
        die("cannot connect to %s:%d: %s", inet_ntoa(to->sin_addr), ntohs(to->sin_port),
            strerror(errno));
    }
    return fd;
}

static void tls_start(struct conn* c, SSL_SESSION* resume) {
    c->ssl = SSL_new(ctx);
    if (!c->ssl || SSL_set_fd(c->ssl, c->fd) != 1) {
        die("cannot make a TLS connection");
    }
    if (resume && SSL_set_session(c->ssl, resume) != 1) {
        die("cannot resume the TLS session");
    }
    if (SSL_connect(c->ssl) != 1) {
        ERR_print_errors_fp(stderr);
        die("TLS handshake failed");
    }
}

static struct sockaddr_in server;

/* PASV, then a connection to the port it names on the control connection's address. */
static struct conn open_passive(void) {
    command(2, "PASV");
    const char* p = strchr(reply, '(');
    unsigned a[6];
    if (!p || sscanf(p, "(%u,%u,%u,%u,%u,%u)", &a[0], &a[1], &a[2], &a[3], &a[4], &a[5]) != 6) {
        die("unreadable passive reply: %s", reply);
    }
    struct sockaddr_in to = server;
    to.sin_port = htons((uint16_t)(a[4] * 256 + a[5]));
    struct conn c = {tcp_connect(&to), NULL};
    return c;
}

/* The session the next data connection resumes. The server may take each ticket only once, so
 * every data connection hands on the newest ticket it received. */
static SSL_SESSION* next_session;

static void keep_session(SSL* ssl) {
    SSL_SESSION* session = SSL_get1_session(ssl);
    if (!session) {
        return;
    }
    if (!SSL_SESSION_is_resumable(session) ||
        (next_session && SSL_SESSION_get_time(session) < SSL_SESSION_get_time(next_session))) {
        SSL_SESSION_free(session);
        return;
    }
    SSL_SESSION_free(next_session);
    next_session = session;
}

/* After the command that opens the data connection was accepted: the data's TLS. */
static void data_secure(struct conn* c) {
    if (!use_tls) {
        return;
    }
    if (!next_session) {
        keep_session(control.ssl);
    }
    tls_start(c, next_session);
}

static void data_close(struct conn* c, int sending) {
    if (c->ssl) {
        /* Our close_notify (a session ended without one may not be resumed again); sending,
         * the server's too, so that it has read everything and its tickets have been read. */
        if (SSL_shutdown(c->ssl) == 0 && sending) {
            char sink[4096];
            while (conn_read(c, sink, sizeof sink) > 0) {
            }
        }
        keep_session(c->ssl);
        SSL_free(c->ssl);
        c->ssl = NULL;
    }
    close(c->fd);
    c->fd = -1;
}

static long long files_done;
static long long bytes_done;

static void retrieve(const char* name, const char* local_dir) {
    char path[8192];
    snprintf(path, sizeof path, "%s/%s", local_dir, name);
    const int out = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0) {
        die("cannot create %s: %s", path, strerror(errno));
    }
    struct conn data = open_passive();
    command(1, "RETR %s", name);
    data_secure(&data);
    for (;;) {
        const ssize_t n = conn_read(&data, buffer, buffer_size);
        if (n < 0) {
            die("reading %s failed", name);
        }
        if (n == 0) {
            break;
        }
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = write(out, buffer + done, (size_t)(n - done));
            if (w <= 0) {
                die("writing %s failed: %s", path, strerror(errno));
            }
            done += w;
        }
        bytes_done += n;
    }
    data_close(&data, 0);
    close(out);
    if (read_reply() / 100 != 2) {
        die("RETR %s: %s", name, reply);
    }
    ++files_done;
}

static void store(const char* local, const char* name) {
    const int in = open(local, O_RDONLY);
    if (in < 0) {
        die("cannot open %s: %s", local, strerror(errno));
    }
    struct conn data = open_passive();
    command(1, "STOR %s", name);
    data_secure(&data);
    for (;;) {
        const ssize_t n = read(in, buffer, buffer_size);
        if (n < 0) {
            die("reading %s failed: %s", local, strerror(errno));
        }
        if (n == 0) {
            break;
        }
        if (conn_write_all(&data, buffer, (size_t)n) != 0) {
            die("sending %s failed", name);
        }
        bytes_done += n;
    }
    data_close(&data, 1);
    close(in);
    if (read_reply() / 100 != 2) {
        die("STOR %s: %s", name, reply);
    }
    ++files_done;
}

/* LIST into memory (and OUTFILE when given); returns the listing, NUL-terminated. */
static char* list(const char* dir, const char* outfile, size_t* length) {
    int out = -1;
    if (outfile) {
        out = open(outfile, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0) {
            die("cannot create %s: %s", outfile, strerror(errno));
        }
    }
    size_t cap = outfile ? 0 : 1 << 20;
    size_t len = 0;
    char* all = outfile ? NULL : malloc(cap + 1);
    struct conn data = open_passive();
    if (dir && *dir) {
        command(1, "LIST %s", dir);
    } else {
        command(1, "LIST");
    }
    data_secure(&data);
    for (;;) {
        const ssize_t n = conn_read(&data, buffer, buffer_size);
        if (n < 0) {
            die("reading the listing failed");
        }
        if (n == 0) {
            break;
        }
        if (out >= 0 && write(out, buffer, (size_t)n) != n) {
            die("writing %s failed", outfile);
        }
        if (all) {
            while (len + (size_t)n > cap) {
                cap *= 2;
                all = realloc(all, cap + 1);
            }
            memcpy(all + len, buffer, (size_t)n);
        }
        len += (size_t)n;
        bytes_done += n;
    }
    data_close(&data, 0);
    if (out >= 0) {
        close(out);
    }
    if (read_reply() / 100 != 2) {
        die("LIST: %s", reply);
    }
    if (all) {
        all[len] = '\0';
    }
    *length = len;
    return all;
}

/* The files of a UNIX long listing: lines starting with '-', the name after the eighth field. */
static void fetch_listed_files(char* listing, const char* local_dir) {
    char* save = NULL;
    for (char* line = strtok_r(listing, "\r\n", &save); line;
         line = strtok_r(NULL, "\r\n", &save)) {
        if (line[0] != '-') {
            continue;
        }
        char* p = line;
        for (int field = 0; field < 8 && p; ++field) {
            p = strchr(p, ' ');
            while (p && *p == ' ') {
                ++p;
            }
        }
        if (p && *p) {
            retrieve(p, local_dir);
        }
    }
}

static void login(void) {
    memset(&server, 0, sizeof server);
    server.sin_family = AF_INET;
    server.sin_port = htons((uint16_t)port);
    if (inet_pton(AF_INET, host, &server.sin_addr) != 1) {
        die("not an IPv4 address: %s", host);
    }
    control.fd = tcp_connect(&server);
    const int one = 1;
    setsockopt(control.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (read_reply() != 220) {
        die("greeting: %s", reply);
    }
    if (use_tls) {
        ctx = SSL_CTX_new(TLS_client_method());
        if (!ctx) {
            die("no TLS");
        }
        SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, NULL);
        /* The client keeps its sessions, so every data connection can resume the control's. */
        SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_CLIENT);
        command(2, "AUTH TLS");
        tls_start(&control, NULL);
    }
    send_command("USER %s", user);
    const int code = read_reply();
    if (code / 100 == 3) {
        command(2, "PASS %s", password);
    } else if (code / 100 != 2) {
        die("USER: %s", reply);
    }
    if (use_tls) {
        command(2, "PBSZ 0");
        command(2, "PROT P");
    }
}

int main(int argc, char** argv) {
    int i = 1;
    for (; i < argc && strncmp(argv[i], "--", 2) == 0; ++i) {
        const char* opt = argv[i];
        if (strcmp(opt, "--tls") == 0) {
            use_tls = 1;
            continue;
        }
        if (i + 1 >= argc) {
            die("%s needs a value", opt);
        }
        const char* value = argv[++i];
        if (strcmp(opt, "--host") == 0) {
            host = value;
        } else if (strcmp(opt, "--port") == 0) {
            port = atoi(value);
        } else if (strcmp(opt, "--user") == 0) {
            user = value;
        } else if (strcmp(opt, "--password") == 0) {
            password = value;
        } else if (strcmp(opt, "--buffer") == 0) {
            buffer_size = (size_t)atol(value);
        } else if (strcmp(opt, "--cwd") == 0) {
            cwd = value;
        } else {
            die("unknown option %s", opt);
        }
    }
    if (i >= argc || buffer_size == 0) {
        die("usage: ftploop [options] get|put|list|folder ...");
    }
    const char* mode = argv[i++];
    buffer = malloc(buffer_size);
    if (!buffer) {
        die("no memory for the buffer");
    }
    login();

    const double start = now();
    command(2, "TYPE I");
    if (cwd) {
        command(2, "CWD %s", cwd);
    }
    if (strcmp(mode, "get") == 0 && argc - i >= 2) {
        const char* local_dir = argv[i++];
        for (; i < argc; ++i) {
            retrieve(argv[i], local_dir);
        }
    } else if (strcmp(mode, "put") == 0 && argc - i == 2) {
        store(argv[i], argv[i + 1]);
    } else if (strcmp(mode, "list") == 0 && argc - i == 2) {
        size_t length = 0;
        (void)list(argv[i], argv[i + 1], &length);
        files_done = 1;
    } else if (strcmp(mode, "folder") == 0 && argc - i == 2) {
        command(2, "CWD %s", argv[i]);
        command(2, "PWD");
        size_t length = 0;
        char* listing = list(NULL, NULL, &length);
        fetch_listed_files(listing, argv[i + 1]);
        free(listing);
    } else {
        die("usage: ftploop [options] get|put|list|folder ...");
    }
    const double seconds = now() - start;
    send_command("QUIT");
    (void)read_reply();
    printf(
        "{\"ok\":true,\"seconds\":%.6f,\"bytes\":%lld,\"files\":%lld,\"buffer\":%zu,\"tls\":%s}\n",
        seconds, bytes_done, files_done, buffer_size, use_tls ? "true" : "false");
    return 0;
}
