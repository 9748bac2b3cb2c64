#!/usr/bin/env bash
# Builds a small Debian 12 box for Vagrant's libvirt provider from Debian's packages alone: no
# loop device, no mount, nothing downloaded but Debian's archive. The box is kept in a cache
# outside the clone, named by a digest of this script and Vagrant's key, so that a second run
# takes a moment.
#
#   scripts/build-box.sh          prints the path of the .box file (building it when needed)
#   scripts/build-box.sh --add    and adds it to Vagrant as "vesk/debian12" for this user
#
# Building needs root (debootstrap); run as another user, the build goes through sudo and the
# box is added for that user. The cache is $VESK_BOX_CACHE, else /var/cache/vesk-test-box.
set -euo pipefail

box_name=vesk/debian12
add=0
for argument in "$@"; do
    case $argument in
    --add) add=1 ;;
    -h | --help)
        sed -n '2,12s/^# \{0,1\}//p' "$0"
        exit 0
        ;;
    *)
        echo "build-box: unknown argument: $argument" >&2
        exit 2
        ;;
    esac
done

script=$(readlink -f "$0")
cache=${VESK_BOX_CACHE:-/var/cache/vesk-test-box}

# Vagrant's own insecure public key, as Debian's vagrant package ships it: vagrant logs in with
# it the first time and then puts a key of the machine's own in its place.
public_key=$(dpkg -L vagrant 2>/dev/null | grep -m1 '/keys/vagrant.pub$' || true)
if [[ -z $public_key || ! -r $public_key ]]; then
    echo "build-box: Vagrant's public key was not found; install Debian's vagrant package" >&2
    exit 1
fi

if [[ $(id -u) -ne 0 ]]; then
    box=$(sudo VESK_BOX_CACHE="$cache" "$script" | tail -n1)
else
    packages=linux-image-cloud-amd64,systemd-sysv,udev,dbus,openssh-server,sudo,rsync,iproute2
    packages+=,procps,netbase
    digest=$(cat "$script" "$public_key" | sha256sum | cut -c1-16)
    box=$cache/vesk-debian12-$digest.box
    mkdir -p "$cache"
    # One build at a time: a second run waits and takes the first one's box.
    exec 9>"$cache/.lock"
    flock 9
    if [[ ! -s $box ]]; then
        for tool in debootstrap sfdisk mkfs.ext4 grub-mkimage qemu-img; do
            if ! command -v "$tool" >/dev/null; then
                echo "build-box: $tool is not installed (scripts/setup.sh --vm installs it)" >&2
                exit 1
            fi
        done
        work=$(mktemp -d "$cache/work.XXXXXX")
        trap 'rm -rf "$work"' EXIT

        # The root tree, kept apart: only a new package list or mirror needs debootstrap again.
        # The mirror and proxy this computer's apt uses (sources in either format).
        mirror=$(cat /etc/apt/sources.list.d/*.sources 2>/dev/null |
            sed -n 's|^URIs: *\(https\{0,1\}://[^ ]*/debian\)/\{0,1\}$|\1|p' | head -n1)
        if [[ -z $mirror ]]; then
            mirror=$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
                sed -n 's|^deb  *\(\[[^]]*\]  *\)\{0,1\}\(https\{0,1\}://[^ ]*/debian\)/\{0,1\}  *bookworm .*|\2|p' |
                head -n1)
        fi
        mirror=${mirror:-http://deb.debian.org/debian}
        eval "$(apt-config shell http_proxy Acquire::http::Proxy)"
        [[ -n ${http_proxy:-} ]] && export http_proxy
        tree_digest=$(echo "$packages $mirror without documentation" | sha256sum | cut -c1-16)
        tree_archive=$cache/root-$tree_digest.tar
        tree=$work/root
        if [[ ! -s $tree_archive ]]; then
            echo "build-box: debootstrap of Debian 12 from $mirror" >&2
            debootstrap --variant=minbase --include="$packages" bookworm "$tree" "$mirror" \
                >"$work/debootstrap.log" 2>&1 || {
                tail -n 20 "$work/debootstrap.log" >&2
                exit 1
            }
            # What no machine reads: downloaded packages, package lists, documentation.
            rm -rf "$tree"/var/cache/apt/archives/*.deb "$tree"/var/lib/apt/lists/* \
                "$tree"/usr/share/doc/* "$tree"/usr/share/man/* "$tree"/usr/share/info/*
            tar -C "$tree" -cf "$tree_archive.part" . && mv "$tree_archive.part" "$tree_archive"
            find "$cache" -maxdepth 1 -name 'root-*.tar' ! -path "$tree_archive" -delete
        else
            mkdir "$tree"
            tar -C "$tree" -xf "$tree_archive"
        fi

        echo "build-box: configuring the guest" >&2
        uuid=$(cat /proc/sys/kernel/random/uuid)
        kernel=$(cd "$tree/boot" && ls vmlinuz-* | sort -V | tail -n1)
        initrd=initrd.img-${kernel#vmlinuz-}
        [[ -s $tree/boot/$initrd ]] || {
            echo "build-box: the guest has no $initrd" >&2
            exit 1
        }
        echo vesk-box >"$tree/etc/hostname"
        printf '127.0.0.1 localhost\n127.0.1.1 vesk-box\n' >"$tree/etc/hosts"
        echo "UUID=$uuid / ext4 errors=remount-ro 0 1" >"$tree/etc/fstab"
        # Every machine made from the box gets an identity of its own at its first boot (the
        # DHCP client identifier comes from it: two machines must not ask for the same lease).
        : >"$tree/etc/machine-id"
        rm -f "$tree/var/lib/dbus/machine-id"
        printf '[Match]\nName=en* eth*\n\n[Network]\nDHCP=yes\n' \
            >"$tree/etc/systemd/network/20-wired.network"
        ln -sf /lib/systemd/system/systemd-networkd.service \
            "$tree/etc/systemd/system/multi-user.target.wants/systemd-networkd.service"
        mkdir -p "$tree/etc/systemd/system/sockets.target.wants"
        ln -sf /lib/systemd/system/systemd-networkd.socket \
            "$tree/etc/systemd/system/sockets.target.wants/systemd-networkd.socket"
        chroot "$tree" useradd --create-home --shell /bin/bash vagrant
        echo 'vagrant ALL=(ALL) NOPASSWD: ALL' >"$tree/etc/sudoers.d/vagrant"
        chmod 0440 "$tree/etc/sudoers.d/vagrant"
        install -d -m 0700 "$tree/home/vagrant/.ssh"
        install -m 0600 "$public_key" "$tree/home/vagrant/.ssh/authorized_keys"
        chroot "$tree" chown -R vagrant:vagrant /home/vagrant/.ssh
        echo 'UseDNS no' >"$tree/etc/ssh/sshd_config.d/vagrant.conf"

        # GRUB for a BIOS: its modules in the guest, its configuration written here.
        mkdir -p "$tree/boot/grub/i386-pc"
        cp /usr/lib/grub/i386-pc/*.mod /usr/lib/grub/i386-pc/*.lst "$tree/boot/grub/i386-pc/"
        cat >"$tree/boot/grub/grub.cfg" <<EOF
set timeout=0
insmod part_msdos
insmod ext2
set root=(hd0,msdos1)
linux /boot/$kernel root=UUID=$uuid ro console=ttyS0 quiet
initrd /boot/$initrd
boot
EOF

        # A 4 GiB disk with one partition from 1 MiB on; the file system is written straight
        # from the tree into the file at that offset, and GRUB's boot sector and core image
        # go in front of it.
        echo "build-box: writing the disk" >&2
        disk=$work/disk.raw
        truncate -s 4G "$disk"
        echo 'start=2048, type=83, bootable' | sfdisk --quiet "$disk"
        mkfs.ext4 -q -F -U "$uuid" -L root -E offset=1048576 -d "$tree" "$disk" $((4095 * 256))
        grub-mkimage -O i386-pc -o "$work/core.img" -p '(hd0,msdos1)/boot/grub' \
            biosdisk part_msdos ext2 normal linux configfile echo
        dd if=/usr/lib/grub/i386-pc/boot.img of="$disk" bs=440 count=1 conv=notrunc status=none
        dd if="$work/core.img" of="$disk" bs=512 seek=1 conv=notrunc status=none
        qemu-img convert -c -O qcow2 "$disk" "$work/box.img"
        rm -f "$disk"

        echo '{"provider":"libvirt","format":"qcow2","virtual_size":4}' >"$work/metadata.json"
        # What every machine of the box needs: TCG where KVM cannot run the guest (set
        # VESK_BOX_DRIVER=qemu), and folders copied in with rsync (a document's too, unless it
        # names another type), since libvirt's NFS needs an NFS server on the host.
        cat >"$work/Vagrantfile" <<'EOF'
Vagrant.configure("2") do |config|
  config.vm.provider :libvirt do |libvirt|
    libvirt.driver = ENV.fetch("VESK_BOX_DRIVER") { File.writable?("/dev/kvm") ? "kvm" : "qemu" }
    libvirt.memory = 512
    libvirt.cpus = 1
  end
  config.vm.synced_folder ".", "/vagrant", type: "rsync"
  config.vm.allowed_synced_folder_types = [:rsync]
end
EOF
        tar -C "$work" -cf "$box.part" metadata.json Vagrantfile box.img
        mv "$box.part" "$box"
        # Boxes of earlier versions of this script are not used again.
        find "$cache" -maxdepth 1 -name 'vesk-debian12-*.box' ! -path "$box" -delete
        echo "build-box: built $box ($(du -h "$box" | cut -f1))" >&2
    fi
fi

if ((add)); then
    vagrant box add --force --name "$box_name" "$box" >&2
fi
echo "$box"
